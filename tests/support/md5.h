// The MD5 digest (RFC 1321) of a block of bytes, as 32 lower-case hex digits:
// what md5sum prints, so that a file's digest can be checked by hand.
#pragma once

#include <stddef.h>

#include <string>

std::string Md5Hex(const void* data, size_t size);
