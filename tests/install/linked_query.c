/* linked_query: one query through libkinview linked at build time, declared by kinview.h.
 *
 *   linked_query PATH_TO_JSON ORD_ID FILE_HASH TOP_N
 *
 * Built against an installed tree, it shows that the header, the link flags and the run-time
 * search for the library all work there. Prints the match list JSON and a line feed; exits 1
 * when the query fails and 2 on bad arguments.
 */
#include <kinview.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s PATH_TO_JSON ORD_ID FILE_HASH TOP_N\n", argv[0]);
        return 2;
    }
    char* match_list = get_matches_c(argv[1], argv[2], argv[3], atoi(argv[4]));
    if (match_list == NULL) return 1;
    puts(match_list);
    free(match_list);
    return 0;
}
