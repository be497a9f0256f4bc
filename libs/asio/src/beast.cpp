// Beast's own definitions (the HTTP parser above all), compiled once for the whole project.
#include <boost/beast/src.hpp>
