// Low-level I/O of the C runtime on its file descriptors (0 stdin,
// 1 stdout, 2 stderr): unbuffered, one system write per call.
#pragma once

// Writes count bytes in one call; the number written, or -1.
int _write(int fd, const void* buffer, unsigned int count);
