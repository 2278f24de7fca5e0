// wqgzip: gzip files over zlib. Written files are made 0600 when new and never written through a link.
#ifndef VCSTORE_WQGZIP_H
#define VCSTORE_WQGZIP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Compresses `plain` into `compressed` (a gzip file): 0 or a result code.
int wqgzip_file_compress(const char* plain, const char* compressed);
// Uncompresses the gzip file `compressed` into `plain`: 0, or 1072 when it is not a whole gzip file.
int wqgzip_file_uncompress(const char* compressed, const char* plain);
// The same, stopping with 1077 (and removing `plain`) as soon as the output would pass `limit` bytes.
int wqgzip_file_uncompress_limited(const char* compressed, const char* plain, uint64_t limit);
// Uncompresses the gzip data held by the `size` bytes at `offset` of the descriptor `in` (read in place, its
// position untouched) into the descriptor `out` at its position, through the caller's `buffer` (at least
// 2 bytes: one half takes input, the other output), so that many such pieces of one file cost no
// allocation of their own. 0; 1072 when the bytes are not a whole gzip member; 1077 as soon as the output
// would pass `limit` bytes; or the code of a failed read or write. *written (when not NULL) receives the
// bytes written to `out` in every case; nothing is removed.
int wqgzip_fd_uncompress_range(int in, uint64_t offset, uint64_t size, int out, uint64_t limit, void* buffer,
                               size_t buffer_size, uint64_t* written);

#ifdef __cplusplus
}
#endif

#endif
