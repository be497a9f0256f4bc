// Asio's TLS layer, linked only into programs that make TLS connections.
#include <boost/asio/ssl/impl/src.hpp>
