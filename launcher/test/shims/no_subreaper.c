/* Loaded with LD_PRELOAD: prctl refuses PR_SET_CHILD_SUBREAPER, as a seccomp filter or an old
   kernel would, and does the rest as the C library does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/prctl.h>

int prctl(int option, ...) {
  va_list arguments;
  va_start(arguments, option);
  unsigned long values[4];
  for (int i = 0; i < 4; ++i) {
    values[i] = va_arg(arguments, unsigned long);
  }
  va_end(arguments);
  if (option == PR_SET_CHILD_SUBREAPER) {
    errno = EPERM;
    return -1;
  }
  int (*real)(int, ...) = (int (*)(int, ...))dlsym(RTLD_NEXT, "prctl");
  return real(option, values[0], values[1], values[2], values[3]);
}
