// Asio's own definitions, compiled once for the whole project.
#include <boost/asio/impl/src.hpp>
