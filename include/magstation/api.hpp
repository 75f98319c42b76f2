// What the shared library exports: the public functions and classes only.
#pragma once

#if defined(__GNUC__)
#define MAGSTATION_API __attribute__((visibility("default")))
#else
#define MAGSTATION_API
#endif
