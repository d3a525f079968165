// The HTTP client the host's tests and benchmarks speak to it with: cpp-httplib, a client library only
// here (the host itself serves on Boost.Beast). Debian ships it compiled, as a shared library with TLS
// (OpenSSL), zlib and Brotli support; its pkg-config file (cpp-httplib) adds the matching switches
// CPPHTTPLIB_OPENSSL_SUPPORT, CPPHTTPLIB_ZLIB_SUPPORT and CPPHTTPLIB_BROTLI_SUPPORT to every compile
// that links it, and the header declares some members only under them, so they must be set exactly so.
// Their presence is also the sign that the build links the library: TALLO_HTTP_CLIENT is 1 then, and 0
// in a build that does not, where the tests that need it skip. Include this header, never httplib.h.
#pragma once

#if defined(CPPHTTPLIB_OPENSSL_SUPPORT) && defined(CPPHTTPLIB_ZLIB_SUPPORT) && defined(CPPHTTPLIB_BROTLI_SUPPORT)
#define TALLO_HTTP_CLIENT 1
#include <httplib.h>
#else
#define TALLO_HTTP_CLIENT 0
#endif
