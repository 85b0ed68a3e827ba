/* libkinview: rank the pictures of a picture database against one reference hash.
 *
 * The library exports this one function and nothing else; it keeps no state between calls,
 * and several threads may call it at once. A caller may also declare the function itself
 * with the same types instead of including this header.
 */
#ifndef KINVIEW_H
#define KINVIEW_H

#ifdef __cplusplus
extern "C" {
#endif

/* Runs one query on the picture database at `path_to_json` and returns its match list JSON,
 * e.g. [{"ord_id":"17","match_sum":64},{"ord_id":"3","match_sum":12}], with the `top_n` best
 * matches (a negative `top_n` keeps every match).
 *
 * The reference hash is the one stored under `ord_id`, or else `file_hash`. An empty string
 * means "not given" for both; all three pointers must be non-null, NUL-terminated UTF-8.
 *
 * Ownership: the caller keeps its argument strings (they are only read during the call) and
 * owns the returned string, a block from the C heap holding the text and one NUL byte, which
 * it releases with free().
 *
 * Failure: the failure report (for example "Unable to open the file: ...") is written to
 * standard error as one line and the function returns NULL.
 */
char* get_matches_c(const char* path_to_json, const char* ord_id, const char* file_hash, int top_n);

#ifdef __cplusplus
}
#endif

#endif /* KINVIEW_H */
