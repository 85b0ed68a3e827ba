/* dlopen_query: runs one query through libkinview loaded at run time.
 *
 *   dlopen_query LIBRARY PATH_TO_JSON ORD_ID FILE_HASH TOP_N
 *
 * LIBRARY is a path or a bare name for the dynamic loader's search (libkinview.so). An empty
 * ORD_ID or FILE_HASH means "not given". Prints the match list JSON and a line feed; exits 1
 * when the query fails (the library has written the reason to standard error) and 2 on bad
 * arguments or a library that does not load.
 */
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The entry point, declared here from its documented types rather than from kinview.h. */
typedef char* (*get_matches_c_function)(const char* path_to_json, const char* ord_id,
                                        const char* file_hash, int top_n);

static int parse_count(const char* text, int* count) {
    char* end = NULL;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < INT_MIN || value > INT_MAX) {
        return 0;
    }
    *count = (int)value;
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: %s LIBRARY PATH_TO_JSON ORD_ID FILE_HASH TOP_N\n", argv[0]);
        return 2;
    }
    int top_n = 0;
    if (!parse_count(argv[5], &top_n)) {
        fprintf(stderr, "TOP_N is not a C int: %s\n", argv[5]);
        return 2;
    }

    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "cannot load the library: %s\n", dlerror());
        return 2;
    }
    void* symbol = dlsym(library, "get_matches_c");
    if (symbol == NULL) {
        fprintf(stderr, "no get_matches_c in the library: %s\n", dlerror());
        dlclose(library);
        return 2;
    }
    /* ISO C has no cast from an object pointer to a function pointer; POSIX guarantees that
       the bytes of dlsym's result are a valid function pointer. */
    get_matches_c_function get_matches_c;
    memcpy(&get_matches_c, &symbol, sizeof get_matches_c);

    char* match_list = get_matches_c(argv[2], argv[3], argv[4], top_n);
    int status = 1;
    if (match_list != NULL) {
        puts(match_list);
        free(match_list); /* the block comes from the C heap and is ours now */
        status = 0;
    }
    dlclose(library);
    return status;
}
