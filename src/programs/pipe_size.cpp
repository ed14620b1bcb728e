// Growing a pipe, never shrinking one, and leaving alone what is not a pipe.
#include "programs/pipe_size.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace ringstar::io {

int grow_pipe(int fd, int size) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return 0;
#if defined(F_GETPIPE_SZ) && defined(F_SETPIPE_SZ)
  const int now = ::fcntl(fd, F_GETPIPE_SZ);
  if (now < 0) return 0;
  if (now >= size) return now;
  const int grown = ::fcntl(fd, F_SETPIPE_SZ, size);
  return grown > 0 ? grown : now;
#else
  (void)size;
  return 0;
#endif
}

}  // namespace ringstar::io
