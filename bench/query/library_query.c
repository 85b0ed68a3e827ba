/* Runs one query through libkinview, loaded by name at run time, and prints the result: the
 * library's counterpart of `kinview -p PATH -o ORD_ID -t TOP_N`, for timing whole processes.
 * With HASH_FILE, the file hash is that file's bytes (read whole, as a caller holding a long
 * hash would have it) and ORD_ID is left empty. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef char* (*get_matches_c_function)(const char*, const char*, const char*, int);

/* The file's bytes and a NUL byte, in one malloc'd block; NULL when it cannot be read. */
static char* read_whole(const char* path) {
    FILE* file = fopen(path, "rb");
    if (file == NULL) return NULL;
    char* text = NULL;
    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0 && (size = ftell(file)) >= 0 &&
        fseek(file, 0, SEEK_SET) == 0 && (text = malloc((size_t)size + 1)) != NULL &&
        fread(text, 1, (size_t)size, file) == (size_t)size) {
        text[size] = '\0';
    } else {
        free(text);
        text = NULL;
    }
    fclose(file);
    return text;
}

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        fprintf(stderr, "usage: library_query LIBRARY PATH_TO_JSON ORD_ID TOP_N [HASH_FILE]\n");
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
    char* file_hash = NULL;
    if (argc == 6) {
        file_hash = read_whole(argv[5]);
        if (file_hash == NULL) return 2;
    }
    char* result = get_matches_c(argv[2], file_hash != NULL ? "" : argv[3],
                                 file_hash != NULL ? file_hash : "", atoi(argv[4]));
    free(file_hash);
    if (result == NULL) return 1;
    puts(result);
    free(result);
    return 0;
}
