// The parser, help screen and usage errors of kinview, all driven by option_table.
#include "tool/command_line.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "get_matches/common/decimal.hpp"
#include "get_matches/common/utf8.hpp"

#ifndef KINVIEW_VERSION
#error "KINVIEW_VERSION must come from the project version"
#endif

namespace kinview {

namespace {

constexpr std::string_view command_name = "kinview";

// Returns the table's size when no entry has the target. Callers index with the result unchecked,
// so each target they pass needs an entry in option_table.
constexpr std::size_t position_of(OptionTarget target) {
    for (std::size_t i = 0; i < option_table.size(); ++i) {
        if (option_table[i].target == target) return i;
    }
    return option_table.size();
}

const OptionSpec* find_long(std::string_view name) {
    for (const OptionSpec& option : option_table) {
        if (option.long_form == name) return &option;
    }
    return nullptr;
}

// A '\0' short form marks an option that has only a long form; the explicit test keeps a NUL
// letter from matching such an entry.
const OptionSpec* find_short(char letter) {
    for (const OptionSpec& option : option_table) {
        if (option.short_form != '\0' && option.short_form == letter) return &option;
    }
    return nullptr;
}

// Decides both whether take_option may consume the next word and whether take_short_word reads the
// rest of a cluster as a value. A new kind of value must be added here, or its option is treated
// as a plain switch.
bool takes_value(const OptionSpec& option) {
    return option.value == OptionValue::text || option.value == OptionValue::count ||
           option.value == OptionValue::shard;
}

// A word the parser reads as an option rather than as the value of the option before it, so
// that "-p -o 1" reports the missing path instead of opening a file named "-o". Values that
// begin with '-' are given attached ("--ord-id=-5"). A lone "-" is a value.
bool looks_like_option(std::string_view word) {
    return word.size() > 1 && word[0] == '-';
}

// Usage errors stop with code 2 and put their text in the third field; help and version stop with
// code 0 and use the second.
ParseStop usage_error(std::string_view program_name, std::string_view message) {
    std::string text = "error: ";
    text += message;
    text += "\n\nUsage: ";
    text += usage(program_name);
    text += "\n\nFor more information, try '--help'.\n";
    return ParseStop{2, {}, std::move(text)};
}

ParseStop invalid_value(std::string_view program_name, const OptionSpec& option,
                        std::string_view value, std::string_view reason) {
    std::string message = "invalid value '";
    message += value;
    message += "' for '";
    message += usage_form(option);
    message += "': ";
    message += reason;
    return usage_error(program_name, message);
}

ParseStop unexpected_argument(std::string_view program_name, std::string_view word,
                              std::optional<std::string_view> similar) {
    std::string message = "unexpected argument '";
    message += word;
    message += "' found";
    if (similar) {
        message += "\n\n  tip: a similar argument exists: '--";
        message += *similar;
        message += "'";
    }
    return usage_error(program_name, message);
}

constexpr std::string_view invalid_utf8_message =
    "invalid UTF-8 was detected in one or more arguments";

// Levenshtein distance; option names are short, so the quadratic table is fine.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    // One row stands for the whole table: after step i, row[j] is the distance between the first i
    // bytes of a and the first j bytes of b. For "top" against "top-n" the last row is 3 2 1 0 1
    // 2, so the answer is 2.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous row's value at j - 1, which the loop has already overwritten by the
        // time the substitution needs it.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t substitution = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The state of one parse: the words, the position, what has been filled so far.
struct Parse {
    std::string_view program_name;
    std::span<const std::string_view> words;
    std::size_t next = 0;  // the word after the one being handled
    Args args;
    // Indexed by position_of. It rejects repeated options and, at the end of the parse, tells
    // whether the required path was given, even when its text is empty.
    std::array<bool, option_table.size()> seen{};
};

// Handles one option met on the command line. `attached` is the value written into the same
// word ("--top-n=5", "-t5"). Returns a stop when the run ends here.
std::optional<ParseStop> take_option(Parse& parse, const OptionSpec& option,
                                     std::optional<std::string_view> attached) {
    // Tests for presence, not content, so "--help=" is refused as well. It comes before help and
    // version are acted on, so a malformed word never prints the screen.
    if (!takes_value(option) && attached) {
        std::string message = "unexpected value '";
        message += *attached;
        message += "' for '";
        message += usage_form(option);
        message += "' found; no more were expected";
        return usage_error(parse.program_name, message);
    }
    // Help and version end the parse at once: later words are not examined and the required path
    // is not asked for. An error in an earlier word has already stopped the run.
    if (option.target == OptionTarget::help) {
        return ParseStop{0, help_screen(parse.program_name), {}};
    }
    if (option.target == OptionTarget::version) return ParseStop{0, version_text(), {}};

    std::string_view value;
    if (takes_value(option)) {
        // An attached value is accepted even when it is empty or begins with '-'. It needs no
        // UTF-8 check, being part of a word that parse_command_line has checked.
        if (attached) {
            value = *attached;
        } else if (parse.next < parse.words.size() && !looks_like_option(parse.words[parse.next])) {
            // Taking the word here moves next past it, so the main loop never sees it. That is why
            // its UTF-8 check has to be made on the spot.
            value = parse.words[parse.next++];
            if (!check_utf8(value).valid) {
                return usage_error(parse.program_name, invalid_utf8_message);
            }
        } else {
            return usage_error(
                parse.program_name,
                "a value is required for '" + usage_form(option) + "' but none was supplied");
        }
    }

    // The value is consumed before this test, so a second "--top-n" with nothing after it reports
    // the missing value, not the repetition.
    bool& seen = parse.seen[position_of(option.target)];
    if (seen) {
        return usage_error(parse.program_name, "the argument '" + usage_form(option) +
                                                   "' cannot be used multiple times");
    }
    seen = true;

    Args& args = parse.args;
    switch (option.target) {
        case OptionTarget::path_to_json:
            args.path_to_json = value;
            break;
        case OptionTarget::ord_id:
            args.ord_id = std::string(value);
            break;
        case OptionTarget::file_hash:
            args.file_hash = std::string(value);
            break;
        case OptionTarget::result_file:
            args.result_file = value;
            break;
        case OptionTarget::index:
            args.index = true;
            break;
        case OptionTarget::top_n: {
            // parse_count gives either the number or the reason it was refused; the reason is
            // tested first, so the std::get below cannot throw.
            const auto count = parse_count(value);
            if (const auto* reason = std::get_if<std::string_view>(&count)) {
                return invalid_value(parse.program_name, option, value, *reason);
            }
            args.top_n = std::get<std::uint64_t>(count);
            break;
        }
        case OptionTarget::shard: {
            const auto shard = parse_shard(value);
            if (const auto* reason = std::get_if<std::string>(&shard)) {
                return invalid_value(parse.program_name, option, value, *reason);
            }
            args.shard = std::get<IndexShard>(shard);
            break;
        }
        case OptionTarget::help:
        case OptionTarget::version:
            break;  // acted on above
    }
    return std::nullopt;
}

// "--name" or "--name=value".
std::optional<ParseStop> take_long_word(Parse& parse, std::string_view word) {
    // Splits at the first '=', so "--ord-id=a=b" has the value "a=b". With nothing after the '=',
    // attached is present but empty, which keeps take_option from consuming the next word.
    std::string_view name = word.substr(2);
    std::optional<std::string_view> attached;
    if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
        attached = name.substr(equals + 1);
        name = name.substr(0, equals);
    }
    const OptionSpec* option = find_long(name);
    if (option == nullptr) {
        // The message shows the whole word as typed, while the search for a similar name leaves
        // out the value, which would only add edits.
        return unexpected_argument(parse.program_name, word, similar_long_form(name));
    }
    return take_option(parse, *option, attached);
}

// "-x", "-xVALUE", "-x=VALUE", or a cluster of options without values such as "-hV".
std::optional<ParseStop> take_short_word(Parse& parse, std::string_view word) {
    std::size_t position = 1;
    while (position < word.size()) {
        // A letter of several bytes is measured so that the error shows it whole instead of
        // cutting the sequence. Only one-byte letters are ever stepped over, so position stays at
        // the start of a character.
        const std::size_t length = utf8_sequence_length(static_cast<unsigned char>(word[position]));
        const OptionSpec* option = length == 1 ? find_short(word[position]) : nullptr;
        if (option == nullptr) {
            std::string shown = "-";
            shown += word.substr(position, length);
            return unexpected_argument(parse.program_name, shown, std::nullopt);
        }
        position += 1;
        if (takes_value(*option)) {
            // The rest of the word becomes the value, less one leading '=': "-t5" and "-t=5" both
            // give "5", and "-t==5" gives "=5". With nothing left, attached stays absent and
            // take_option looks at the next word.
            std::optional<std::string_view> attached;
            if (position < word.size()) {
                std::string_view rest = word.substr(position);
                if (rest.front() == '=') rest.remove_prefix(1);
                attached = rest;
            }
            return take_option(parse, *option, attached);
        }
        // Options without values let the cluster go on, unless one ends the run: in "-hV" help
        // stops the parse before V is reached.
        if (auto stop = take_option(parse, *option, std::nullopt)) return stop;
    }
    return std::nullopt;
}

}  // namespace

// The reasons are views of string literals, so they stay valid after the call.
std::variant<std::uint64_t, std::string_view> parse_count(std::string_view text) {
    const DecimalNumber number = parse_decimal(text);
    switch (number.fault) {
        case DecimalFault::none:
            return number.value;
        case DecimalFault::empty:
            return std::string_view("cannot parse integer from empty string");
        case DecimalFault::invalid_digit:
            return std::string_view("invalid digit found in string");
        case DecimalFault::too_large:
            break;
    }
    return std::string_view("number too large to fit in target type");
}

// Parses "2/4" into number 2 and count 4. Exactly one slash is required, so "3" and "1/2/3" are
// both refused, and a bad count is reported under the letter of its side.
std::variant<IndexShard, std::string> parse_shard(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos || text.find('/', slash + 1) != std::string_view::npos) {
        return std::string("expected K/N, two counts separated by one '/'");
    }
    const auto number = parse_count(text.substr(0, slash));
    if (const auto* reason = std::get_if<std::string_view>(&number)) {
        return "K: " + std::string(*reason);
    }
    const auto count = parse_count(text.substr(slash + 1));
    if (const auto* reason = std::get_if<std::string_view>(&count)) {
        return "N: " + std::string(*reason);
    }
    const IndexShard shard{std::get<std::uint64_t>(number), std::get<std::uint64_t>(count)};
    // Tested before the range of K, whose message would otherwise read "from 1 to 0".
    if (shard.count == 0) return std::string("N must be at least 1");
    if (shard.number < 1 || shard.number > shard.count) {
        return "K must be from 1 to " + std::to_string(shard.count);
    }
    return shard;
}

std::optional<std::string_view> similar_long_form(std::string_view name) {
    // An empty name, as in "--=5", is a prefix of every long form and would always suggest the
    // first option.
    if (name.empty()) return std::nullopt;
    // A prefix of a long form is the closest kind of resemblance; otherwise at most two edits.
    constexpr std::size_t most_edits = 2;
    std::optional<std::string_view> best;
    // Starts one above the limit, so a score of 3 or more never becomes a suggestion. The strict
    // comparison below lets the earlier table entry win a tie, and a prefix, scoring 0, beats any
    // edit.
    std::size_t best_score = most_edits + 1;
    for (const OptionSpec& option : option_table) {
        const std::size_t score =
            option.long_form.starts_with(name) ? 0 : edit_distance(name, option.long_form);
        if (score < best_score) {
            best = option.long_form;
            best_score = score;
        }
    }
    return best;
}

// The help screen, the usage line and the error messages all take an option's spelling from here,
// so they cannot differ.
std::string usage_form(const OptionSpec& option) {
    std::string text = "--";
    text += option.long_form;
    if (!option.placeholder.empty()) {
        text += " <";
        text += option.placeholder;
        text += ">";
    }
    return text;
}

std::string usage(std::string_view program_name) {
    std::string text(program_name);
    text += " [OPTIONS] ";
    text += usage_form(option_table[position_of(OptionTarget::path_to_json)]);
    return text;
}

// Works in two passes, because the widest left column must be known before any line can be padded.
std::string help_screen(std::string_view program_name) {
    std::vector<std::string> columns;
    std::size_t width = 0;
    for (const OptionSpec& option : option_table) {
        std::string left = "  ";
        if (option.short_form != '\0') {
            left += '-';
            left += option.short_form;
            left += ", ";
        } else {
            // Four spaces take the place of "-x, ", so the long forms line up whether or not an
            // option has a short one.
            left += "    ";
        }
        left += usage_form(option);
        width = std::max(width, left.size());
        columns.push_back(std::move(left));
    }

    std::string text = "Usage: " + usage(program_name) + "\n\nOptions:\n";
    for (std::size_t i = 0; i < option_table.size(); ++i) {
        const OptionSpec& option = option_table[i];
        text += columns[i];
        // Help texts start two columns after the widest entry: with width 24, an entry of 10 bytes
        // gets 16 spaces. Widths are counted in bytes, so alignment relies on ASCII names and
        // placeholders.
        text.append(width - columns[i].size() + 2, ' ');
        text += option.help;
        if (!option.default_value.empty()) {
            text += " [default: ";
            text += option.default_value;
            text += "]";
        }
        text += '\n';
    }
    return text;
}

std::string version_text() {
    std::string text(command_name);
    // Adjacent literals are joined at compile time, so KINVIEW_VERSION must be defined as a quoted
    // string.
    text += " " KINVIEW_VERSION "\n";
    return text;
}

// Reduces "/usr/bin/kinview" to "kinview". An invocation that is empty, ends in a slash or is not
// UTF-8 falls back to command_name, since the result is printed in usage and error texts.
std::string program_name_from(std::string_view invocation) {
    if (const std::size_t slash = invocation.rfind('/'); slash != std::string_view::npos) {
        invocation.remove_prefix(slash + 1);
    }
    if (invocation.empty() || !check_utf8(invocation).valid) return std::string(command_name);
    return std::string(invocation);
}

// Handles the words from left to right and returns the first stop it meets. The handlers share the
// Parse and may move next past a value, so the position must be read from there on each turn.
ParseResult parse_command_line(std::string_view program_name,
                               std::span<const std::string_view> words) {
    Parse parse{program_name, words, 0, {}, {}};
    bool options_ended = false;  // after "--" every word is a stray value
    while (parse.next < words.size()) {
        const std::string_view word = words[parse.next++];
        // Checked before anything else, because later messages quote the word and take_short_word
        // measures its characters.
        if (!check_utf8(word).valid) return usage_error(program_name, invalid_utf8_message);
        std::optional<ParseStop> stop;
        // Only the first "--" is a separator; a second one is reported as a stray word. Directly
        // after an option that wants a value, "--" is not reached here, as take_option reports the
        // missing value first.
        if (!options_ended && word == "--") {
            options_ended = true;
        } else if (options_ended || !looks_like_option(word)) {
            stop = unexpected_argument(program_name, word, std::nullopt);
        } else if (word.starts_with("--")) {
            // Must be tested before the short form, since a long word also begins with '-'.
            stop = take_long_word(parse, word);
        } else {
            stop = take_short_word(parse, word);
        }
        if (stop) return std::move(*stop);
    }

    // Asked only after every word was accepted, so a mistake in any word is reported ahead of the
    // missing path.
    if (!parse.seen[position_of(OptionTarget::path_to_json)]) {
        return usage_error(program_name,
                           "the following required arguments were not provided:\n  " +
                               usage_form(option_table[position_of(OptionTarget::path_to_json)]));
    }
    // args is a member, not a local variable, so without the explicit move its strings would be
    // copied into the result.
    return std::move(parse.args);
}

}  // namespace kinview
