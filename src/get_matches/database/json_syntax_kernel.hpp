// The streaming JSON syntax check, written once for every vector width.
//
// Each level's file (json_syntax_portable.cpp, json_syntax_avx2.cpp) defines
// KINVIEW_JSON_SYNTAX_TARGET (its target attribute, or nothing) and a function
//   const char* find_string_special(const char* p, const char* end)
// giving the first '"', '\\' or control byte at or after p, or any place at or past `end`
// when there is none before it (it may look up to json_syntax_padding bytes past `end`), and
//   BlockMasks block_masks(const char* p)     the masks of 64 bytes at p (BlockMasks below)
//   std::uint64_t prefix_xor(std::uint64_t)   bit i: the XOR of bits 0..i
// Then it includes this header once, inside its anonymous namespace.
//
// Most of a picture database is members "name":"hash" one after the other. From the end of a
// string inside an object, whole 64-byte blocks of such members are taken at once: the quotes
// tell the strings from the rest (by a prefix XOR), and the block passes when outside the
// strings there is nothing but ':' and ',' each between two strings, in turn, and inside them
// no backslash or control byte. Any other block is read by the rules one byte at a time.
//
// The rules are read_json's (json_reader.hpp), label for label; a piece that ends inside a
// rule leaves its state in the record, and the next piece resumes there.

using json_syntax_detail::end_number;
using json_syntax_detail::error_at;
using Check = JsonSyntaxCheck;

KINVIEW_JSON_SYNTAX_TARGET inline bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

KINVIEW_JSON_SYNTAX_TARGET inline std::uint32_t hex_unit(const char (&hex)[4]) {
    std::uint32_t unit = 0;
    for (char c : hex) {
        const std::uint32_t digit = c <= '9'   ? static_cast<std::uint32_t>(c - '0')
                                    : c <= 'F' ? static_cast<std::uint32_t>(c - 'A' + 10)
                                               : static_cast<std::uint32_t>(c - 'a' + 10);
        unit = unit * 16 + digit;
    }
    return unit;
}

// Where whole blocks left off: between which bytes of the member pattern.
struct BlockRun {
    bool in_string = false;
    bool after_quote = false;      // the byte before is a string's closing quote
    bool after_separator = false;  // ... a ':' or ','
    bool colon_next = true;        // the next separator is ':' (a key came or comes last)
};

// Takes whole blocks from p while they hold only members; returns where they end.
KINVIEW_JSON_SYNTAX_TARGET inline const char* take_member_blocks(const char* p, const char* end,
                                                                 BlockRun& run) {
    while (end - p >= 64) {
        const BlockMasks m = block_masks(p);
        const std::uint64_t strings =
            prefix_xor(m.quotes) ^ (run.in_string ? ~std::uint64_t{0} : 0);
        const std::uint64_t opening = m.quotes & strings;
        const std::uint64_t closing = m.quotes & ~strings;
        const std::uint64_t outside = ~(m.quotes | strings);
        const std::uint64_t odd = outside & prefix_xor(outside);  // the 1st, 3rd, ... separator
        const std::uint64_t expected_colons = run.colon_next ? odd : outside & ~odd;
        if ((m.backslashes | (m.controls & strings)) != 0 || outside != (m.colons | m.commas) ||
            outside != ((closing << 1) | (run.after_quote ? 1 : 0)) ||
            opening != ((outside << 1) | (run.after_separator ? 1 : 0)) ||
            m.colons != expected_colons) {
            break;
        }
        run.in_string = (strings >> 63) != 0;
        run.after_quote = (closing >> 63) != 0;
        run.after_separator = (outside >> 63) != 0;
        if ((__builtin_popcountll(outside) & 1) != 0) run.colon_next = !run.colon_next;
        p += 64;
    }
    return p;
}

KINVIEW_JSON_SYNTAX_TARGET void feed_kernel(Check& c, const char* const data, std::size_t size) {
    const char* p = data;
    const char* const end = data + size;
    const std::uint64_t base = c.offset;
    auto at = [&](const char* q) { return base + static_cast<std::uint64_t>(q - data); };
    auto is_object = [&] {
        const int level = c.depth - 1;
        return ((c.containers[level >> 6] >> (level & 63)) & 1) != 0;
    };
    auto push = [&](bool object) {
        const int level = c.depth++;
        const std::uint64_t bit = std::uint64_t{1} << (level & 63);
        if (object) {
            c.containers[level >> 6] |= bit;
        } else {
            c.containers[level >> 6] &= ~bit;
        }
    };

#define KINVIEW_FAIL(where, description)                         \
    do {                                                         \
        c.error = error_at(c, at(where), *(where), description); \
        c.state = Check::State::failed;                          \
        goto out;                                                \
    } while (0)
#define KINVIEW_PAUSE(in_state)           \
    do {                                  \
        c.state = Check::State::in_state; \
        goto out;                         \
    } while (0)
#define KINVIEW_SKIP_WHITESPACE()                         \
    for (; p != end; ++p) {                               \
        const char w = *p;                                \
        if (w == ' ' || w == '\t' || w == '\r') continue; \
        if (w != '\n') break;                             \
        ++c.line;                                         \
        c.line_start = at(p) + 1;                         \
    }

    switch (c.state) {
        case Check::State::value:
            goto value;
        case Check::State::object_first:
            goto object_first;
        case Check::State::array_first:
            goto array_first;
        case Check::State::string:
            goto string;
        case Check::State::after_key:
            goto after_key;
        case Check::State::after_value:
            goto after_value;
        case Check::State::array_comma:
            goto array_comma;
        case Check::State::object_comma:
            goto object_comma;
        case Check::State::literal:
            goto literal;
        case Check::State::number:
            goto number;
        case Check::State::failed:
            return;
    }

value:
    KINVIEW_SKIP_WHITESPACE();
    if (p == end) KINVIEW_PAUSE(value);
    switch (*p) {
        case '{':
            if (c.depth == json_depth_limit) KINVIEW_FAIL(p, "recursion limit exceeded");
            push(true);
            ++p;
            goto object_first;
        case '[':
            if (c.depth == json_depth_limit) KINVIEW_FAIL(p, "recursion limit exceeded");
            push(false);
            ++p;
            goto array_first;
        case '"':
            c.string_is_key = false;
            c.escape = Check::Escape::none;
            ++p;
            goto string;
        case 't':
            c.literal = "rue";
            ++p;
            goto literal;
        case 'f':
            c.literal = "alse";
            ++p;
            goto literal;
        case 'n':
            c.literal = "ull";
            ++p;
            goto literal;
        default:
            if (*p == '-' || (*p >= '0' && *p <= '9')) {
                c.number_text.clear();
                c.long_number.active = false;
                c.nonzero_significand = false;
                c.counting_exponent = false;
                c.exponent = 0;
                c.number_step = *p == '-'   ? Check::NumberStep::after_minus
                                : *p == '0' ? Check::NumberStep::after_zero
                                            : Check::NumberStep::integer;
                c.nonzero_significand = *p >= '1' && *p <= '9';
                c.number_text.push_back(*p);
                ++p;
                goto number;
            }
            KINVIEW_FAIL(p, "expected value");
    }

object_first:
    KINVIEW_SKIP_WHITESPACE();
    if (p == end) KINVIEW_PAUSE(object_first);
    if (*p == '}') {
        ++p;
        --c.depth;
        goto after_value;
    }
    if (*p != '"') KINVIEW_FAIL(p, "key must be a string");
    c.string_is_key = true;
    c.escape = Check::Escape::none;
    ++p;
    goto string;

array_first:
    KINVIEW_SKIP_WHITESPACE();
    if (p == end) KINVIEW_PAUSE(array_first);
    if (*p == ']') {
        ++p;
        --c.depth;
        goto after_value;
    }
    goto value;

string:
    if (c.escape != Check::Escape::none) goto escape;
    for (;;) {
        const char* const q = find_string_special(p, end);
        if (q >= end) {
            p = end;
            KINVIEW_PAUSE(string);
        }
        p = q;
        if (*p == '"') {
            ++p;
            if (end - p >= 64 && (c.string_is_key || (c.depth > 0 && is_object()))) {
                goto member_blocks;
            }
            if (c.string_is_key) goto after_key;
            goto after_value;
        }
        if (*p != '\\') {
            KINVIEW_FAIL(p, "control character (\\u0000-\\u001F) found while parsing a string");
        }
        ++p;
        c.escape = Check::Escape::after_backslash;
        goto escape;
    }

escape:
    // Escapes are rare: byte by byte, each step resumable.
    for (;;) {
        if (p == end) KINVIEW_PAUSE(string);
        const char e = *p;
        switch (c.escape) {
            case Check::Escape::none:
                goto string;
            case Check::Escape::after_backslash:
                switch (e) {
                    case '"':
                    case '\\':
                    case '/':
                    case 'b':
                    case 'f':
                    case 'n':
                    case 'r':
                    case 't':
                        c.escape = Check::Escape::none;
                        break;
                    case 'u':
                        c.escape = Check::Escape::hex;
                        c.hex_count = 0;
                        break;
                    default:
                        KINVIEW_FAIL(p, "invalid escape");
                }
                ++p;
                continue;
            case Check::Escape::hex:
            case Check::Escape::low_hex: {
                c.hex[c.hex_count++] = e;
                ++p;
                if (c.hex_count < 4) continue;
                // All four are there, so the first that is no digit is the fault.
                for (int i = 0; i < 4; ++i) {
                    if (!is_hex_digit(c.hex[i])) {
                        c.error = error_at(c, at(p) - 4 + static_cast<std::uint64_t>(i), c.hex[i],
                                           "invalid escape");
                        c.state = Check::State::failed;
                        goto out;
                    }
                }
                const std::uint32_t unit = hex_unit(c.hex);
                const bool high = unit >= 0xD800 && unit <= 0xDBFF;
                const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
                if (c.escape == Check::Escape::hex ? low : !low) {
                    KINVIEW_FAIL(p - 1, "lone leading surrogate in hex escape");
                }
                c.escape = c.escape == Check::Escape::hex && high ? Check::Escape::expect_backslash
                                                                  : Check::Escape::none;
                continue;
            }
            case Check::Escape::expect_backslash:
                if (e != '\\') KINVIEW_FAIL(p, "unexpected end of hex escape");
                c.escape = Check::Escape::expect_u;
                ++p;
                continue;
            case Check::Escape::expect_u:
                if (e != 'u') KINVIEW_FAIL(p, "unexpected end of hex escape");
                c.escape = Check::Escape::low_hex;
                c.hex_count = 0;
                ++p;
                continue;
        }
    }

member_blocks : {
    BlockRun run;
    run.after_quote = true;
    run.colon_next = c.string_is_key;
    const char* const taken = take_member_blocks(p, end, run);
    if (taken != p) {
        // Resume the rules at the place the last block left: inside a string, after one, or
        // after a separator.
        p = taken;
        if (run.in_string) {
            c.string_is_key = run.colon_next;
            c.escape = Check::Escape::none;
            goto string;
        }
        if (run.after_quote) {
            if (run.colon_next) goto after_key;
            goto after_value;
        }
        // after a ':' a value follows, after a ',' a key
        if (!run.colon_next) goto value;
        goto object_comma;
    }
    if (c.string_is_key) goto after_key;
    goto after_value;
}

after_key:
    KINVIEW_SKIP_WHITESPACE();
    if (p == end) KINVIEW_PAUSE(after_key);
    if (*p != ':') KINVIEW_FAIL(p, "expected `:`");
    ++p;
    goto value;

after_value:
    KINVIEW_SKIP_WHITESPACE();
    if (p == end) KINVIEW_PAUSE(after_value);
    if (c.depth == 0) KINVIEW_FAIL(p, "trailing characters");
    if (!is_object()) {
        if (*p == ',') {
            ++p;
            goto array_comma;
        }
        if (*p == ']') {
            ++p;
            --c.depth;
            goto after_value;
        }
        KINVIEW_FAIL(p, "expected `,` or `]`");
    }
    if (*p == ',') {
        ++p;
        goto object_comma;
    }
    if (*p == '}') {
        ++p;
        --c.depth;
        goto after_value;
    }
    KINVIEW_FAIL(p, "expected `,` or `}`");

array_comma:
    KINVIEW_SKIP_WHITESPACE();
    if (p == end) KINVIEW_PAUSE(array_comma);
    if (*p == ']') KINVIEW_FAIL(p, "trailing comma");
    goto value;

object_comma:
    KINVIEW_SKIP_WHITESPACE();
    if (p == end) KINVIEW_PAUSE(object_comma);
    if (*p == '}') KINVIEW_FAIL(p, "trailing comma");
    if (*p != '"') KINVIEW_FAIL(p, "key must be a string");
    c.string_is_key = true;
    c.escape = Check::Escape::none;
    ++p;
    goto string;

literal:
    for (; *c.literal != '\0'; ++c.literal, ++p) {
        if (p == end) KINVIEW_PAUSE(literal);
        if (*p != *c.literal) KINVIEW_FAIL(p, "expected ident");
    }
    goto after_value;

number:
    for (;; ++p) {
        if (p == end) KINVIEW_PAUSE(number);
        const char d = *p;
        const bool digit = d >= '0' && d <= '9';
        switch (c.number_step) {
            case Check::NumberStep::after_minus:
                if (!digit) KINVIEW_FAIL(p, "invalid number");
                c.number_step =
                    d == '0' ? Check::NumberStep::after_zero : Check::NumberStep::integer;
                c.nonzero_significand = d != '0';
                break;
            case Check::NumberStep::after_zero:
            case Check::NumberStep::integer:
            case Check::NumberStep::fraction:
                if (digit) {
                    if (c.number_step == Check::NumberStep::after_zero) {
                        KINVIEW_FAIL(p, "invalid number");
                    }
                    c.nonzero_significand |= d != '0';
                } else if (d == '.' && c.number_step != Check::NumberStep::fraction) {
                    c.number_step = Check::NumberStep::after_point;
                } else if (d == 'e' || d == 'E') {
                    c.number_step = Check::NumberStep::after_e;
                } else {
                    goto number_end;
                }
                break;
            case Check::NumberStep::after_point:
                if (!digit) KINVIEW_FAIL(p, "invalid number");
                c.nonzero_significand |= d != '0';
                c.number_step = Check::NumberStep::fraction;
                break;
            case Check::NumberStep::after_e:
                if (d == '-' || d == '+') {
                    c.counting_exponent = d == '+';
                    c.number_step = Check::NumberStep::after_sign;
                    break;
                }
                c.counting_exponent = true;
                [[fallthrough]];
            case Check::NumberStep::after_sign:
            case Check::NumberStep::exponent:
                if (!digit) {
                    if (c.number_step != Check::NumberStep::exponent) {
                        KINVIEW_FAIL(p, "invalid number");
                    }
                    goto number_end;
                }
                c.number_step = Check::NumberStep::exponent;
                // Counted in 32 bits, as the reader counts it.
                if (c.counting_exponent) {
                    c.exponent = c.exponent * 10 + (d - '0');
                    if (c.exponent > 2147483647) {
                        if (c.nonzero_significand) KINVIEW_FAIL(p, "number out of range");
                        c.counting_exponent = false;
                    }
                }
                break;
        }
        if (!c.long_number.active && c.number_text.size() < json_number_text_limit) {
            c.number_text.push_back(d);
        } else {
            json_syntax_detail::add_long_number_byte(c, d);
        }
    }
number_end:
    if (!end_number(c, at(p) - 1)) {
        c.state = Check::State::failed;
        goto out;
    }
    goto after_value;

out:
    c.offset = base + size;
#undef KINVIEW_FAIL
#undef KINVIEW_PAUSE
#undef KINVIEW_SKIP_WHITESPACE
}
