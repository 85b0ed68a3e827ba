// The command-line parser over any argument vector: it ends in Args, the help screen, the
// version text or a usage error of the fixed shape, and never in anything else.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/fuzz_checks.hpp"
#include "get_matches/common/utf8.hpp"
#include "tool/command_line.hpp"

namespace kinview::fuzz {

namespace {

// Splits at every NUL byte and keeps empty words, so the result holds at least one word: empty
// input gives one empty word, and "a", NUL, "b", NUL gives "a", "b" and "". The words are views
// into `input` and live no longer than its bytes.
std::vector<std::string_view> split_words(std::string_view input) {
    std::vector<std::string_view> words;
    for (;;) {
        const std::size_t end = input.find('\0');
        words.push_back(input.substr(0, end));
        if (end == std::string_view::npos) return words;
        input.remove_prefix(end + 1);
    }
}

// The openings a usage error may have after "error: ". Those that stop at a quote leave the quoted
// text free; those that end in a line feed fix the whole line.
constexpr std::array<std::string_view, 7> usage_error_starts{
    "the following required arguments were not provided:\n  --path-to-json <PATH_TO_JSON>\n",
    "unexpected argument '",
    "a value is required for '",
    "unexpected value '",
    "the argument '",
    "invalid value '",
    "invalid UTF-8 was detected in one or more arguments\n",
};

// Status 0 and status 2 are the only stops accepted, and each must leave the other output stream
// empty. `program_name` has to be the name the parser was given, since the expected help screen
// and usage line are built from it.
void check_stop(const ParseStop& stop, std::string_view program_name) {
    if (stop.exit_status == 0) {
        require(stop.standard_error.empty(), "help or version wrote to standard error");
        require(stop.standard_output == help_screen(program_name) ||
                    stop.standard_output == version_text(),
                "status 0 without the help screen or the version text");
        return;
    }
    require(stop.exit_status == 2, "a stop with status " + std::to_string(stop.exit_status));
    require(stop.standard_output.empty(), "a usage error wrote to standard output");
    const std::string_view text = stop.standard_error;
    const std::string ending =
        "\nUsage: " + usage(program_name) + "\n\nFor more information, try '--help'.\n";
    require(text.starts_with("error: ") && text.ends_with(ending),
            "a usage error of another shape: " + stop.standard_error);
    // Skips the seven characters of "error: ", which the check above has already found there.
    const std::string_view message = text.substr(7);
    require(std::any_of(usage_error_starts.begin(), usage_error_starts.end(),
                        [&](std::string_view start) { return message.starts_with(start); }),
            "an unknown usage error: " + stop.standard_error);
}

// Whether `value` was given to the option: as the word after it, attached to it ("-pX",
// "-p=X", "--path-to-json=X") or anywhere later in a word (the next word, a short cluster).
bool was_given(std::span<const std::string_view> words, std::string_view value) {
    // Comparing word ends covers every form at once: for the value "X", the words "X", "-pX" and
    // "--path-to-json=X" all match. An empty value matches any word, but an empty word list
    // matches nothing.
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view word) { return word.ends_with(value); });
}

// One canonical word per option, every value attached to its long form.
std::vector<std::string> canonical_words(const Args& args) {
    // Attached with "=", a value that is empty or starts with a dash still belongs to its option.
    // The optional ones are written only when set, so that an absent value and an empty one stay
    // different.
    std::vector<std::string> words{"--path-to-json=" + args.path_to_json};
    if (args.ord_id) words.push_back("--ord-id=" + *args.ord_id);
    if (args.file_hash) words.push_back("--file-hash=" + *args.file_hash);
    words.push_back("--top-n=" + std::to_string(args.top_n));
    if (args.index) words.emplace_back("--index");
    words.push_back("--result-file=" + args.result_file);
    words.push_back("--shard=" + std::to_string(args.shard.number) + "/" +
                    std::to_string(args.shard.count));
    return words;
}

// The optional members compare equal only if both are absent or both hold the same text, so an
// empty ord ID differs from none.
bool same_args(const Args& a, const Args& b) {
    return a.path_to_json == b.path_to_json && a.ord_id == b.ord_id && a.file_hash == b.file_hash &&
           a.top_n == b.top_n && a.index == b.index && a.result_file == b.result_file &&
           a.shard.number == b.shard.number && a.shard.count == b.shard.count;
}

// Two properties of accepted arguments: the texts they hold come from the words, and they survive
// being written out and parsed again.
void check_args(const Args& args, std::span<const std::string_view> words) {
    for (const std::string_view word : words) {
        require(check_utf8(word).valid, "Args from a command line with invalid UTF-8");
    }
    require(was_given(words, args.path_to_json), "a path that no word holds");
    require(!args.ord_id || was_given(words, *args.ord_id), "an ord ID that no word holds");
    require(!args.file_hash || was_given(words, *args.file_hash), "a hash that no word holds");

    // The same Args come back from the canonical words, in either order.
    std::vector<std::string> canonical = canonical_words(args);
    for (int pass = 0; pass < 2; ++pass) {
        // The views are rebuilt on each pass because reversing `canonical` swaps the strings they
        // point into. The first pass parses the words from path to shard, the second from shard to
        // path.
        const std::vector<std::string_view> views(canonical.begin(), canonical.end());
        const ParseResult again = parse_command_line("kinview", views);
        const Args* reparsed = std::get_if<Args>(&again);
        require(reparsed != nullptr && same_args(*reparsed, args),
                "the canonical words of the Args parse to something else");
        std::reverse(canonical.begin(), canonical.end());
    }
}

}  // namespace

// Treats the first word as the invocation name and the rest as arguments, parses them, and hands
// the outcome to check_stop or check_args. The program name must be usable whatever bytes the
// first word holds, because it goes into the usage and help texts.
void check_command_line(std::string_view input) {
    const std::vector<std::string_view> all_words = split_words(input);
    const std::string program_name = program_name_from(all_words.front());
    require(!program_name.empty() && check_utf8(program_name).valid &&
                program_name.find('/') == std::string::npos,
            "a program name that is empty, not UTF-8 or holds a slash");
    // split_words returns at least one word, so skipping the first is valid even for empty input,
    // where the span is empty.
    const std::span<const std::string_view> words(all_words.begin() + 1, all_words.end());

    const ParseResult result = parse_command_line(program_name, words);
    if (const auto* stop = std::get_if<ParseStop>(&result)) {
        check_stop(*stop, program_name);
    } else {
        check_args(std::get<Args>(result), words);
    }
}

}  // namespace kinview::fuzz
