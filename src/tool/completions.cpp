// kinview_completions: writes the shell completion scripts of kinview for bash, zsh and fish
// from option_table, the table that also drives the parser and the help screen, so that the
// scripts cannot drift from the options. Run by the build:
//   kinview_completions <bash script> <zsh script> <fish script>
//
// Every row of the table becomes an option of each script. An option with a value placeholder
// takes a value (attached or as the next word); the database and the result file complete file
// names, the database's .json files first; every other value is the user's to type, so nothing
// is offered for it. An option without a placeholder is a flag.
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.hpp"

namespace {

using kinview::OptionSpec;
using kinview::OptionTarget;

// Built by appending: GCC 12 warns wrongly (-Wrestrict) about "text" + std::string at -O3.
std::string concat(std::initializer_list<std::string_view> parts) {
    std::string result;
    for (const std::string_view part : parts)
        result += part;
    return result;
}

enum class ValueCompletion { none_wanted, nothing_to_offer, files, database_files };

ValueCompletion value_completion(const OptionSpec& option) {
    if (option.placeholder.empty()) return ValueCompletion::none_wanted;
    switch (option.target) {
        case OptionTarget::path_to_json:
            return ValueCompletion::database_files;
        case OptionTarget::result_file:
            return ValueCompletion::files;
        default:
            return ValueCompletion::nothing_to_offer;
    }
}

std::string short_form(const OptionSpec& option) {
    return option.short_form == '\0' ? std::string{} : std::string{'-', option.short_form};
}

std::string long_form(const OptionSpec& option) {
    return concat({"--", option.long_form});
}

// The option's forms as they are typed: "-p --path-to-json", "--index".
std::vector<std::string> forms(const OptionSpec& option) {
    std::vector<std::string> result;
    if (option.short_form != '\0') result.push_back(short_form(option));
    result.push_back(long_form(option));
    return result;
}

std::string joined(const std::vector<std::string>& words, std::string_view separator) {
    std::string result;
    for (const std::string& word : words) {
        if (!result.empty()) result += separator;
        result += word;
    }
    return result;
}

// Inside single quotes of bash and zsh: a quote ends the quoting, is written escaped, and
// starts it again.
std::string single_quoted(std::string_view text) {
    std::string result = "'";
    for (const char c : text) {
        if (c == '\'') {
            result += "'\\''";
        } else {
            result += c;
        }
    }
    result += '\'';
    return result;
}

// fish's single quotes take \' and \\ as escapes.
std::string fish_quoted(std::string_view text) {
    std::string result = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\') result += '\\';
        result += c;
    }
    result += '\'';
    return result;
}

// zsh's _arguments reads brackets and colons in a description or message as its own syntax.
std::string zsh_spec_text(std::string_view text) {
    std::string result;
    for (const char c : text) {
        if (c == '[' || c == ']' || c == ':' || c == '\\') result += '\\';
        result += c;
    }
    return result;
}

// The forms of the options whose values complete in one way, as a bash case pattern.
std::string bash_pattern(ValueCompletion wanted) {
    std::vector<std::string> words;
    for (const OptionSpec& option : kinview::option_table) {
        if (value_completion(option) != wanted) continue;
        for (const std::string& form : forms(option))
            words.push_back(form);
    }
    return joined(words, "|");
}

std::string bash_script() {
    std::vector<std::string> rows;
    for (const OptionSpec& option : kinview::option_table) {
        rows.push_back(single_quoted(joined(forms(option), " ")));
    }
    std::string value_cases;
    const auto add_case = [&](ValueCompletion kind, std::string_view action) {
        const std::string pattern = bash_pattern(kind);
        if (!pattern.empty()) value_cases += concat({"        ", pattern, ") ", action, "\n"});
    };
    add_case(ValueCompletion::database_files, "_kinview_files '*.json' \"$cur\"; return 0 ;;");
    add_case(ValueCompletion::files, "_kinview_files '' \"$cur\"; return 0 ;;");
    add_case(ValueCompletion::nothing_to_offer, "return 0 ;;  # a value of the user's own");

    return concat(
        {R"(# bash completion for kinview. Generated from kinview's option table; do not edit.

# File names; with a pattern, the matching files and the folders, or every file when no file
# matches.
_kinview_files() {
    local pattern=$1 cur=$2 name
    local -a matching=()
    compopt -o filenames 2>/dev/null
    if [[ -n $pattern ]]; then
        while IFS= read -r name; do
            [[ -d $name ]] || matching+=("$name")
        done < <(compgen -f -X "!$pattern" -- "$cur")
    fi
    if (( ${#matching[@]} > 0 )); then
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        COMPREPLY+=("${matching[@]}")
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

_kinview() {
    local cur=${COMP_WORDS[COMP_CWORD]} option="" row form word used i
    COMPREPLY=()
    # bash splits "--name=value" at the "=" into three words.
    if [[ $cur == = ]]; then
        option=${COMP_WORDS[COMP_CWORD - 1]}
        cur=""
    elif (( COMP_CWORD > 1 )) && [[ ${COMP_WORDS[COMP_CWORD - 1]} == = ]]; then
        option=${COMP_WORDS[COMP_CWORD - 2]}
    elif (( COMP_CWORD > 0 )); then
        option=${COMP_WORDS[COMP_CWORD - 1]}
    fi
    case $option in
)",
         value_cases, R"(    esac
    [[ -z $cur || $cur == -* ]] || return 0
    # Each option is given once: the options already on the line are not offered again.
    local -a offered=()
    for row in )",
         joined(rows, " "), R"(; do
        used=""
        for form in $row; do
            for (( i = 1; i < COMP_CWORD; i++ )); do
                word=${COMP_WORDS[i]}
                if [[ $word == "$form" || ( $form != --* && $word == "$form"?* ) ]]; then
                    used=1
                fi
            done
        done
        [[ -n $used ]] || offered+=($row)
    done
    mapfile -t COMPREPLY < <(compgen -W "${offered[*]}" -- "$cur")
}

complete -F _kinview kinview
)"});
}

std::string zsh_script() {
    std::string option_lines;
    for (const OptionSpec& option : kinview::option_table) {
        const ValueCompletion completion = value_completion(option);
        const bool takes_value = completion != ValueCompletion::none_wanted;
        // The forms as _arguments names them: "-p+" and "--top-n=" take a value attached or as
        // the next word.
        std::vector<std::string> spec_forms;
        if (option.short_form != '\0')
            spec_forms.push_back(concat({short_form(option), takes_value ? "+" : ""}));
        spec_forms.push_back(concat({long_form(option), takes_value ? "=" : ""}));
        std::string text = concat({"[", zsh_spec_text(option.help), "]"});
        if (takes_value) {
            text += concat({":", zsh_spec_text(option.placeholder), ":"});
            switch (completion) {
                case ValueCompletion::database_files:
                    text += "_files -g \"*.json(-.)\"";
                    break;
                case ValueCompletion::files:
                    text += "_files";
                    break;
                default:
                    text += " ";  // a space: show the placeholder, offer nothing
                    break;
            }
        }
        // An option once on the line is not offered again.
        const std::string excluded = single_quoted(concat({"(", joined(forms(option), " "), ")"}));
        const std::string named =
            spec_forms.size() == 1 ? spec_forms[0] : concat({"{", joined(spec_forms, ","), "}"});
        option_lines += concat({"    ", excluded, named, single_quoted(text), " \\\n"});
    }
    option_lines.resize(option_lines.size() - 3);  // the last line continues nowhere
    return concat({R"(#compdef kinview
# zsh completion for kinview. Generated from kinview's option table; do not edit.

_kinview() {
  _arguments \
)",
                   option_lines, R"(
}

# Autoloaded by compinit, this file is the function's body; sourced, it registers the function.
if [[ $funcstack[1] == _kinview ]]; then
  _kinview "$@"
else
  compdef _kinview kinview
fi
)"});
}

std::string fish_script() {
    std::string lines;
    for (const OptionSpec& option : kinview::option_table) {
        std::string line = "complete -c kinview";
        if (option.short_form != '\0') line += concat({" -s ", std::string{option.short_form}});
        line += concat({" -l ", option.long_form});
        switch (value_completion(option)) {
            case ValueCompletion::database_files:
                // .json files first, then the others (-k keeps that order).
                line += " -r -f -k -a '(__fish_complete_suffix .json)'";
                break;
            case ValueCompletion::files:
                line += " -r -F";
                break;
            case ValueCompletion::nothing_to_offer:
                line += " -x";
                break;
            case ValueCompletion::none_wanted:
                break;
        }
        lines += concat({line, " -d ", fish_quoted(option.help), "\n"});
    }
    return concat(
        {R"(# fish completion for kinview. Generated from kinview's option table; do not edit.

# No positional arguments: file names only where an option takes one.
complete -c kinview -f
)",
         lines});
}

bool write_file(const char* path, const std::string& content) {
    std::ofstream out{path, std::ios::binary | std::ios::trunc};
    out << content;
    out.close();
    if (!out) {
        std::fprintf(stderr, "kinview_completions: cannot write %s\n", path);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: kinview_completions <bash script> <zsh script> <fish script>\n");
        return 2;
    }
    const bool written = write_file(argv[1], bash_script()) && write_file(argv[2], zsh_script()) &&
                         write_file(argv[3], fish_script());
    return written ? 0 : 1;
}
