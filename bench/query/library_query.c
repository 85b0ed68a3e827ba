/* Runs one query through libkinview, loaded by name at run time, and prints the result: the
 * library's counterpart of `kinview -p PATH -o ORD_ID -t TOP_N`, for timing whole processes. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef char* (*get_matches_c_function)(const char*, const char*, const char*, int);

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: library_query LIBRARY PATH_TO_JSON ORD_ID TOP_N\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW);
    if (library == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    void* symbol = dlsym(library, "get_matches_c");
    if (symbol == NULL) return 2;
    /* ISO C has no conversion from an object pointer to a function pointer; POSIX promises
       that the bytes of dlsym's result are a valid one. */
    get_matches_c_function get_matches_c;
    memcpy(&get_matches_c, &symbol, sizeof get_matches_c);
    char* result = get_matches_c(argv[2], argv[3], "", atoi(argv[4]));
    if (result == NULL) return 1;
    puts(result);
    free(result);
    return 0;
}
