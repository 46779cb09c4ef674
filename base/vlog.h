// Console messages of the recorder programs. A failure message names the
// function and line, then the object and the reason.
#pragma once
#include <cstdio>

#define V_FAIL(fmt, ...) \
  std::fprintf(stderr, "%s:%d:" fmt, __func__, __LINE__ __VA_OPT__(,) __VA_ARGS__)
