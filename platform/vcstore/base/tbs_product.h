// tbs: the product's folders, all inside the stand-in's home (VCSTORE_HOME), made (0700) on first use:
//   tbs_product_dir(word)        <home>/product/<word>   (no word: <home>/product)
//   tbs_product_config_dir(word) <home>/config/<word>
//   tbs_product_log_dir()        <home>/log
//   ks_hostdata_dir(word, file)  <home>/hostdata/<word>[/<file>]  (the file itself is not made)
// A word or file holding ".." as a segment, or starting with a separator, is refused (1072), so a caller's
// text never leads out of the home. Paths handed back use "/".
#ifndef VCSTORE_TBS_PRODUCT_H
#define VCSTORE_TBS_PRODUCT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Each answers 0, 1072 for a refused word, 1084 when the path does not fit, or the code for the error met
// while making the folder.
int tbs_product_dir(const char* word, char* buf, size_t size);
int tbs_product_config_dir(const char* word, char* buf, size_t size);
int tbs_product_log_dir(char* buf, size_t size);
int ks_hostdata_dir(const char* word, const char* file, char* buf, size_t size);
// The installed components among `mask`: every component is installed on this host.
unsigned int tbs_product_comp_test(unsigned int mask);

#ifdef __cplusplus
}
#endif

#endif
