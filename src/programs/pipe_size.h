// Growing a pipe: more bytes in flight between a writer and its reader, fewer writes and wake-ups.
#pragma once

namespace ringstar::io {

// Grows the pipe at fd to hold size bytes, if it is a pipe or FIFO that
// holds fewer. A pipe is never shrunk and nothing else is touched: a
// descriptor that is not a pipe, a pipe already as large, and a pipe the
// system will not grow (size above what this user may give one pipe, or
// the user's pipes past their limit) are left as they are. Returns the
// bytes the pipe holds afterwards, or 0 for anything that is not a pipe
// or where this system cannot tell.
int grow_pipe(int fd, int size);

}  // namespace ringstar::io
