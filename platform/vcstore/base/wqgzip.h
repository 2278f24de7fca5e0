// wqgzip: gzip files over zlib. Written files are made 0600 when new and never written through a link.
#ifndef VCSTORE_WQGZIP_H
#define VCSTORE_WQGZIP_H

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

#ifdef __cplusplus
}
#endif

#endif
