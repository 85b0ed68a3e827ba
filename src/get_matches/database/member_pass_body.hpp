// The member pass's body, a template on its sink: included only by the file that instantiates
// the pass for a sink (database/member_pass.cpp, and the query's ranking sink).
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>

#include "get_matches/common/matching_positions.hpp"
#include "get_matches/common/name_fingerprint.hpp"
#include "get_matches/database/member_kernels.hpp"
#include "get_matches/database/member_pass.hpp"
#include "get_matches/database/stop_positions.hpp"
#include "get_matches/database/text_member.hpp"

namespace kinview {

namespace pass_steps {

[[gnu::always_inline]] inline bool is_whitespace(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

template <MemberSink Sink>
[[gnu::always_inline]] inline void take_member(PassWatch& watch, Sink& sink, std::string_view name,
                                               std::uint64_t offset, bool is_string,
                                               std::uint64_t match_sum, std::string_view hash,
                                               bool raw = false) {
    // Most names of a database have the watched name's size, so its first and last bytes are
    // compared before the call that compares all of them.
    if (watch.watched && name.size() == watch.watched->size() &&
        (name.empty() ||
         (name.front() == watch.watched->front() && name.back() == watch.watched->back())) &&
        name == *watch.watched) {
        watch.found = true;
        watch.found_offset = offset;
        watch.found_string = is_string;
        keep_found_hash(watch, hash);
    }
    if (sink.takes_members()) {
        sink.take(name, name_fingerprint(name), MemberValue{is_string, match_sum, hash, raw});
    }
}

// The watched name's string value, out of the walk's loop.
[[gnu::noinline, gnu::cold]] inline void note_found(PassWatch& watch, std::uint64_t offset,
                                                    std::string_view hash) {
    watch.found = true;
    watch.found_offset = offset;
    watch.found_string = true;
    keep_found_hash(watch, hash);
}

// The match_sum of a hash read inline (plain ASCII, in padded memory).
template <class Kernels>
[[gnu::always_inline]] inline std::uint64_t score_plain(const ScanReference& reference,
                                                        std::string_view hash) {
    if (!reference.ascii) return count_matching_positions(reference.text, hash);
    return Kernels::count_equal_prefix(reference.text.data(), hash.data(),
                                       std::min(reference.text.size(), hash.size()));
}

// A reference in other scripts scored out of the walk's loop.
[[gnu::noinline]] inline std::uint64_t score_other(const ScanReference& reference,
                                                   std::string_view hash) {
    return count_matching_positions(reference.text, hash);
}

// Where the fast loop handed over: at a member's name (which it did not take), right after a
// member's value, or right after the comma that follows one.
enum class FastStop { at_name, after_value, after_comma };

// Up to four bytes as the word that loading them from memory gives.
constexpr std::uint32_t bytes_word(char a, char b, char c, char d = '\0') {
    const auto byte = [](char x) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(x));
    };
    if constexpr (std::endian::native == std::endian::little) {
        return byte(a) | byte(b) << 8 | byte(c) << 16 | byte(d) << 24;
    } else {
        return byte(a) << 24 | byte(b) << 16 | byte(c) << 8 | byte(d);
    }
}

// Two bytes as loading them from memory gives.
constexpr std::uint16_t bytes_pair(char a, char b) {
    return static_cast<std::uint16_t>(bytes_word(a, b, '\0') >>
                                      (std::endian::native == std::endian::little ? 0 : 16));
}

[[gnu::always_inline]] inline std::uint16_t load_pair(const char* p) {
    std::uint16_t pair;
    std::memcpy(&pair, p, 2);
    return pair;
}

[[gnu::always_inline]] inline std::uint32_t load_word(const char* p) {
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

// What the walk's loop takes each member with.
template <class Kernels, MemberSink Sink>
struct FastTaking {
    typename Kernels::Short loaded;  // a reference of up to 64 bytes, in registers
    const ScanReference& reference;
    PassWatch& watch;
    const StreamReader& reader;
    Sink sink;
    bool takes;  // whether the sink takes members
    std::uint32_t watched_fingerprint;
};

// One member of the walk: its name's opening and closing quotes and its hash's.
template <class Kernels, bool watching, bool short_reference, class Sink>
[[gnu::always_inline]] inline void take_fast(const char* name_open, const char* name_end,
                                             const char* hash_open, const char* hash_end,
                                             FastTaking<Kernels, Sink>& walk) {
    const std::string_view name(name_open + 1, static_cast<std::size_t>(name_end - name_open - 1));
    const std::string_view hash(hash_open + 1, static_cast<std::size_t>(hash_end - hash_open - 1));
    std::uint64_t match_sum;
    if constexpr (short_reference) {
        match_sum = Kernels::count_equal_short(walk.loaded, hash.data(), hash.size());
    } else {
        const ScanReference& reference = walk.reference;
        match_sum = reference.ascii
                        ? Kernels::count_equal_prefix(reference.text.data(), hash.data(),
                                                      std::min(reference.text.size(), hash.size()))
                        : score_other(reference, hash);
    }
    const std::uint32_t fingerprint = name_fingerprint(name);
    if constexpr (watching) {
        if (fingerprint == walk.watched_fingerprint && name == *walk.watch.watched) {
            note_found(walk.watch, walk.reader.offset_of(name_open), hash);
        }
    }
    if (walk.takes) walk.sink.take(name, fingerprint, MemberValue{true, match_sum, hash, false});
}

// The watched name's fingerprint, to compare every name's with. A fingerprint loads whole
// words: a short name is copied into one.
[[gnu::always_inline]] inline std::uint32_t watched_fingerprint(const PassWatch& watch) {
    if (!watch.watched) return 0;
    const std::string_view watched = *watch.watched;
    char word[8] = {};
    std::memcpy(word, watched.data(), std::min<std::size_t>(watched.size(), 8));
    return name_fingerprint(watched.size() < 8 ? std::string_view(word, watched.size()) : watched);
}

// After a hash closing at `hash_end` and followed by ",\n", on a line whose indent differs
// from the one the walk last saw: the next name's opening quote, or null; the line's end and
// indent are kept when they fit in a word. The indent's spaces stop no string, so a quote
// after them is that quote.
[[gnu::always_inline]] inline const char* learn_line(const char* hash_end, std::uint64_t& line_word,
                                                     std::uint64_t& line_mask,
                                                     std::size_t& line_step) {
    const char* name_open = hash_end + 3;
    while (*name_open == ' ')  // the padding stops it
        ++name_open;
    if (*name_open != '"') return nullptr;
    const auto step = static_cast<std::size_t>(name_open - hash_end);
    if (step < 8) {
        line_step = step;
        line_mask = step == 7 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * (step + 1))) - 1;
        std::memcpy(&line_word, hash_end, 8);
        line_word &= line_mask;
    }
    return name_open;
}

// The compact shape `"name":"hash",` and the pretty one (`"name": "hash",` then a line break
// and an indent), ASCII and nothing escaped, taken member after member from the positions of
// the strings' closing quotes: a member is two of them, its name's and its hash's. The bytes
// after each closing quote are compared as words; as exactly one quote stands between two
// closing ones (the next string's opening quote), each such match also places the next string.
// Anything else is left to the general path, at the first member that does not fit.
// One version watches for a name, one does not, so that a pass with nothing to watch keeps
// no watched name's state in its loop.
template <class Kernels, bool watching, bool short_reference, class Sink>
[[gnu::always_inline]] inline FastStop fast_members(
    const char*& at_member, const char* end, const ScanReference& reference, PassWatch& watch,
    Sink sink, const StreamReader& reader, StopPositions& positions, std::size_t& members_taken) {
    static_assert(text_padding >= 8, "the bytes after a closing quote are loaded as a word");
    // Locals, so that the loop keeps them in registers across the ranking's calls.
    const char* p = at_member;
    // Most names differ from the watched one in the fingerprint that the ranking takes of every
    // name anyway.
    FastTaking<Kernels, Sink> walk{Kernels::load_short(reference.text.data()),
                                   reference,
                                   watch,
                                   reader,
                                   sink,
                                   sink.takes_members(),
                                   watched_fingerprint(watch)};
    // Every stop exits at a member not taken (at_name) or after one taken.
    const char* const first = p;
    auto leave = [&](FastStop stop, const char* at) {
        at_member = at;
        members_taken = at != first ? 1 : 0;
        return stop;
    };
    // The pretty layout's line end and indent once seen (a word no line matches before).
    std::uint64_t line_word = 0;
    std::uint64_t line_mask = ~std::uint64_t{0};
    std::size_t line_step = 0;
    start_positions(positions, p);
    // The positions in locals: `at` is the member's first, `indexed` the end of those found.
    const char* const* at = positions.at;
    const char* const* indexed = positions.at;
    for (;;) {
        // The member's two positions; the index goes on from where it stopped.
        if (at + 2 > indexed) {
            drop_positions(positions, static_cast<std::size_t>(at - positions.at));
            index_blocks<Kernels>(positions, end);
            at = positions.at;
            indexed = positions.at + positions.count;
            if (positions.count < 2) return leave(FastStop::at_name, p);
        }
        // p is the name's opening quote, the one the walk started at or the one it moved to,
        // and the first quote before the name's closing one.
        const char* const name_end = at[0];
        const char* const hash_end = at[1];
        // The closing quotes need no compare. The hash's opening quote is the one quote before
        // its closing one; each layout has its own copy of the member's steps, with the
        // distance to it fixed.
        if (load_pair(name_end + 1) == bytes_pair(':', '"')) {
            take_fast<Kernels, watching, short_reference>(p, name_end, name_end + 2, hash_end,
                                                          walk);
        } else if (load_word(name_end) == bytes_word('"', ':', ' ', '"')) {
            take_fast<Kernels, watching, short_reference>(p, name_end, name_end + 3, hash_end,
                                                          walk);
        } else {
            return leave(FastStop::at_name, p);
        }
        if (load_pair(hash_end + 1) == bytes_pair(',', '"')) {
            p = hash_end + 2;
            at += 2;
            continue;
        }
        if (load_pair(hash_end + 1) == bytes_pair(',', '\n')) {
            // Most lines have the indent of the line before, whose bytes from the closing quote
            // to the next opening one are compared in one word.
            std::uint64_t line;
            std::memcpy(&line, hash_end, 8);
            if ((line & line_mask) == line_word) {
                p = hash_end + line_step;
                at += 2;
                continue;
            }
            if (const char* name_open = learn_line(hash_end, line_word, line_mask, line_step)) {
                p = name_open;
                at += 2;
                continue;
            }
        }
        if (hash_end[1] == ',') return leave(FastStop::after_comma, hash_end + 2);
        return leave(FastStop::after_value, hash_end + 1);
    }
}

// The walk's versions for one vector level: watching for a name or not, with a reference
// short enough to stay in registers or not, so that the loop tests neither.
template <class Kernels, class Sink>
[[gnu::always_inline]] inline FastStop fast_members_for(
    const char*& p, const char* end, const ScanReference& reference, PassWatch& watch, Sink sink,
    const StreamReader& reader, StopPositions& positions, std::size_t& taken) {
    const bool short_reference = reference.ascii && reference.text.size() <= 64;
    if (watch.watched) {
        return short_reference ? fast_members<Kernels, true, true>(p, end, reference, watch, sink,
                                                                   reader, positions, taken)
                               : fast_members<Kernels, true, false>(p, end, reference, watch, sink,
                                                                    reader, positions, taken);
    }
    return short_reference ? fast_members<Kernels, false, true>(p, end, reference, watch, sink,
                                                                reader, positions, taken)
                           : fast_members<Kernels, false, false>(p, end, reference, watch, sink,
                                                                 reader, positions, taken);
}

// What a try of the walk starts from, and where it stops (`p`, `taken`).
template <class Sink>
struct WalkCall {
    const char*& p;
    const char* end;
    const ScanReference& reference;
    PassWatch& watch;
    Sink sink;
    const StreamReader& reader;
    StopPositions& positions;
    std::size_t& taken;
};

template <class Kernels, class Sink>
[[gnu::always_inline]] inline FastStop walk_members(WalkCall<Sink>& call) {
    return fast_members_for<Kernels>(call.p, call.end, call.reference, call.watch, call.sink,
                                     call.reader, call.positions, call.taken);
}

// The walk out of line, one per vector level, so that its loop has the registers to itself.
template <class Sink>
struct FastWalk {
    [[gnu::noinline]] static FastStop run(PortableMemberKernels, WalkCall<Sink>& call) {
        return walk_members<PortableMemberKernels>(call);
    }
    [[gnu::noinline]] KINVIEW_TARGET_AVX2 static FastStop run(Avx2MemberKernels,
                                                              WalkCall<Sink>& call) {
        return walk_members<Avx2MemberKernels>(call);
    }
    [[gnu::noinline]] KINVIEW_TARGET_AVX512 static FastStop run(Avx512MemberKernels,
                                                                WalkCall<Sink>& call) {
        return walk_members<Avx512MemberKernels>(call);
    }
};

// Moves past whitespace, reading on at the window's end; false at the end of the file.
// Everything before `p` may be dropped from the window.
[[gnu::always_inline]] inline bool skip_whitespace(StreamReader& reader, const char*& p,
                                                   const char*& end) {
    for (;;) {
        while (is_whitespace(*p))  // the zero padding stops it at the end
            ++p;
        if (p < end) return true;
        const bool more = refill_stream(reader, p);
        p = reader.begin();
        end = reader.end();
        if (!more) return false;
    }
}

// When the fast walk tries again after a member it could not take: it waits for 1, 2, 4 ...
// 64 members (reset by a member it takes), so that a file of other shapes pays little for
// it; up to 4096 while most members in between were read as text, whose many stop bytes make
// each try of the walk dear.
struct WalkRetry {
    std::size_t backoff = 1;
    std::size_t wait = 0;          // members left before the walk tries again
    std::size_t text_members = 0;  // read as text since the walk last tried

    bool walk_now() const { return wait == 0; }
    // After a try that stopped at a member it did not take, `taken` members after it started.
    void tried(std::size_t taken) {
        const std::size_t longest = text_members * 2 >= backoff ? 4096 : 64;
        backoff = taken != 0 ? 1 : std::min<std::size_t>(backoff * 2, longest);
        wait = backoff;
        text_members = 0;
    }
    void start_member() { --wait; }
    // A run of text members may stand for the wait's members: the one at hand and those left.
    std::size_t run_room() const { return wait + 1; }
    void read_as_text(std::size_t count) {
        text_members += count;
        wait -= count - 1;
    }
};

// What every member reader works with, besides the window.
template <class Sink>
struct PassParts {
    StreamReader& reader;
    const ScanReference& reference;
    PassWatch& watch;
    Sink sink;
    MemberScratch& scratch;
    TextScoring& text;
    WalkRetry retry;
};

// What a member reader says: it read the member at p (and moved p past its value), or the
// member is not of its shape (p unchanged).
enum class Read { read, not_mine };

// Once hashes are read as text and their bytes checked, as many members of the compact text
// shape as the fast walk's wait leaves are read in one run (the one at p standing for the
// wait's step); the watched name is left to the readers after this one.
template <class Kernels, class Sink>
[[gnu::always_inline]] inline Read read_text_run_at(PassParts<Sink>& parts, const char*& p,
                                                    const char* end) {
    if (!parts.reader.text_trusted()) return Read::not_mine;
    TextRunMember run[text_run_room];
    const std::size_t count = TextMembersOf<Kernels::level>::read_text_run(
        parts.text, p, end, parts.reader.checked_end(), run,
        std::min<std::size_t>(text_run_room, parts.retry.run_room()));
    std::size_t taken = 0;
    for (; taken < count; ++taken) {
        const std::string_view name(run[taken].at + 1, run[taken].name_size);
        if (parts.watch.watched && name == *parts.watch.watched) break;
        if (parts.sink.takes_members()) {
            // The hash from just past the name's `":"` to its closing quote.
            const char* const hash = name.data() + name.size() + 3;
            parts.sink.take(
                name, name_fingerprint(name),
                MemberValue{true,
                            run[taken].match_sum,
                            {hash, static_cast<std::size_t>(run[taken].after - 1 - hash)},
                            true});
        }
    }
    if (taken == 0) return Read::not_mine;
    p = run[taken - 1].after;
    parts.retry.read_as_text(taken);
    return Read::read;
}

// A member read in the window as text (the watched member's hash text is kept, so
// parse_member reads that one).
template <class Sink>
[[gnu::always_inline]] inline Read take_text(PassParts<Sink>& parts, const char*& p,
                                             const TextMember& member) {
    if (!member.read || (parts.watch.watched && member.name == *parts.watch.watched)) {
        return Read::not_mine;
    }
    take_member(parts.watch, parts.sink, member.name, parts.reader.offset_of(p), true,
                member.match_sum, member.hash, true);
    p = member.after;
    ++parts.retry.text_members;
    return Read::read;
}

// A hash read as text, from its opening quote: once the first is met, the window's bytes from
// its member on are checked as UTF-8 in one pass as they are read, and a hash among them is
// taken as checked.
template <class Kernels, class Sink>
[[gnu::always_inline]] inline TextMember read_hash_as_text(PassParts<Sink>& parts, const char* p,
                                                           const char* end, std::string_view name,
                                                           const char* open) {
    StreamReader& reader = parts.reader;
    if (!reader.text_check.started) start_text_check(reader, Kernels::level, p);
    if (!reader.text_check.faulty) {
        const TextMember member =
            TextMembersOf<Kernels::level>::read_valid_text_hash(parts.text, name, open, end);
        // Without the check, it fails only where the check would fail it too.
        if (!member.read || member.after <= reader.checked_end()) return member;
    }
    return TextMembersOf<Kernels::level>::read_text_hash(parts.text, name, open, end);
}

// A member whose name needs no decoding (it ends at `name_end`): its hash plain ASCII, read
// and scored inline, or text.
template <class Kernels, class Sink>
[[gnu::always_inline]] inline Read read_plain_name_member(PassParts<Sink>& parts, const char*& p,
                                                          const char* end, const char* name_end) {
    const char* q = name_end + 1;
    while (is_whitespace(*q))
        ++q;
    if (*q != ':') return Read::not_mine;
    ++q;
    while (is_whitespace(*q))
        ++q;
    if (*q != '"') return Read::not_mine;
    const char* hash_start = q + 1;
    // A hash that opens with a byte above 0x7F or an escape is text.
    const auto first = static_cast<unsigned char>(*hash_start);
    const char* hash_end =
        first >= 0x80 || first == '\\' ? hash_start : Kernels::find_plain_end(hash_start);
    const std::string_view name(p + 1, static_cast<std::size_t>(name_end - p - 1));
    if (*hash_end == '"') {
        const std::string_view hash(hash_start, static_cast<std::size_t>(hash_end - hash_start));
        take_member(parts.watch, parts.sink, name, parts.reader.offset_of(p), true,
                    score_plain<Kernels>(parts.reference, hash), hash);
        p = hash_end + 1;
        return Read::read;
    }
    // A hash that runs past the window is left to parse_member.
    if (hash_end >= end) return Read::not_mine;
    return take_text(parts, p, read_hash_as_text<Kernels>(parts, p, end, name, q));
}

// Any member, with the exact parser, reading on at the window's end; false on a fault.
template <class Sink>
[[gnu::always_inline]] inline bool read_exact_member(PassParts<Sink>& parts, const char*& p,
                                                     const char*& end) {
    StreamReader& reader = parts.reader;
    for (;;) {
        const ParsedMember member = parse_member(p, end, reader.at_end, parts.scratch);
        if (member.status == MemberStatus::complete) {
            const std::uint64_t match_sum =
                member.is_string ? count_matching_positions(parts.reference.text, member.hash) : 0;
            take_member(parts.watch, parts.sink, member.name, reader.offset_of(p), member.is_string,
                        match_sum, member.hash);
            p = member.after;
            return true;
        }
        if (member.status == MemberStatus::fault || reader.read_failed) return false;
        refill_stream(reader, p);  // at the end, the next parse is final
        p = reader.begin();
        end = reader.end();
    }
}

// One member at p (its name's opening quote), whatever its shape, by the first reader whose
// shape it has; false on a fault.
template <class Kernels, class Sink>
[[gnu::always_inline]] inline bool read_member(PassParts<Sink>& parts, const char*& p,
                                               const char*& end) {
    if (read_text_run_at<Kernels>(parts, p, end) == Read::read) return true;
    const char* name_end = Kernels::find_plain_end(p + 1);
    const Read read =
        *name_end == '"'
            ? read_plain_name_member<Kernels>(parts, p, end, name_end)
            : take_text(parts, p,
                        TextMembersOf<Kernels::level>::read_text_member(parts.text, p, end));
    return read == Read::read || read_exact_member(parts, p, end);
}

// A fault inside the object: the bytes before p, which the members before it fill, are sound.
[[gnu::cold, gnu::noinline]] inline bool fault_at(StreamReader& reader, const char* p,
                                                  SoundPlace place) {
    prove_to(reader, p, place);
    return false;
}

// The members, from the first name's opening quote through the object's closing brace; false
// on a fault.
template <class Kernels, class Sink>
[[gnu::always_inline]] inline bool read_members(PassParts<Sink>& parts, const char*& p,
                                                const char*& end) {
    StopPositions positions;
    for (;;) {
        // p is at a member name's opening quote, inside the window.
        FastStop stop = FastStop::at_name;
        if (parts.retry.walk_now()) {
            std::size_t taken = 0;
            WalkCall<Sink> call{p,          end,          parts.reference, parts.watch,
                                parts.sink, parts.reader, positions,       taken};
            stop = FastWalk<Sink>::run(Kernels{}, call);
            if (stop == FastStop::at_name) parts.retry.tried(taken);
        }
        if (stop == FastStop::at_name) {
            parts.retry.start_member();
            // A member that fails leaves p at its opening quote, which follows a comma (or the
            // object's opening brace, which reads a quote the same way).
            if (!read_member<Kernels>(parts, p, end)) {
                return fault_at(parts.reader, p, SoundPlace::after_comma);
            }
        }
        if (stop != FastStop::after_comma) {
            if (!skip_whitespace(parts.reader, p, end) || (*p != '}' && *p != ',')) {
                return fault_at(parts.reader, p, SoundPlace::after_member);
            }
            if (*p == '}') {
                ++p;
                return true;
            }
            ++p;
        }
        if (!skip_whitespace(parts.reader, p, end) || *p != '"') {
            return fault_at(parts.reader, p, SoundPlace::after_comma);
        }
    }
}

// The grammar of the whole file: one object, then only whitespace.
template <MemberKernelLevel Kernels, class Sink>
[[gnu::always_inline]] inline PassOutcome scan_with(StreamReader& reader,
                                                    const ScanReference& reference,
                                                    PassWatch& watch, Sink sink,
                                                    MemberScratch& scratch, TextScoring& text) {
    rewind_stream(reader);
    const char* p = reader.begin();
    const char* end = reader.end();
    PassParts<Sink> parts{reader, reference, watch, sink, scratch, text, {}};
    if (!skip_whitespace(reader, p, end)) return PassOutcome::fault;
    if (*p != '{') return PassOutcome::not_object;
    ++p;
    if (!skip_whitespace(reader, p, end)) return PassOutcome::fault;
    if (*p == '}') {
        ++p;
    } else if (*p != '"' || !read_members<Kernels>(parts, p, end)) {
        return PassOutcome::fault;
    }
    prove_to(reader, p, SoundPlace::after_object);
    // Only whitespace may follow the object.
    if (skip_whitespace(reader, p, end) || reader.read_failed) return PassOutcome::fault;
    return PassOutcome::complete;
}

template <class Sink>
PassOutcome scan_portable(StreamReader& reader, const ScanReference& reference, PassWatch& watch,
                          Sink sink, MemberScratch& scratch, TextScoring& text) {
    return scan_with<PortableMemberKernels>(reader, reference, watch, sink, scratch, text);
}

template <class Sink>
KINVIEW_TARGET_AVX2 PassOutcome scan_avx2(StreamReader& reader, const ScanReference& reference,
                                          PassWatch& watch, Sink sink, MemberScratch& scratch,
                                          TextScoring& text) {
    return scan_with<Avx2MemberKernels>(reader, reference, watch, sink, scratch, text);
}

template <class Sink>
KINVIEW_TARGET_AVX512 PassOutcome scan_avx512(StreamReader& reader, const ScanReference& reference,
                                              PassWatch& watch, Sink sink, MemberScratch& scratch,
                                              TextScoring& text) {
    return scan_with<Avx512MemberKernels>(reader, reference, watch, sink, scratch, text);
}

}  // namespace pass_steps

template <MemberSink Sink>
PassOutcome scan_members(VectorLevel level, StreamReader& reader, const ScanReference& reference,
                         PassWatch& watch, Sink sink, MemberScratch& scratch) {
    using namespace pass_steps;
    // The reference as code point keys, once per pass, for the members read as text.
    TextScoring text = make_text_scoring(level, reference.text);
    if (level >= VectorLevel::avx512) {
        return scan_avx512(reader, reference, watch, sink, scratch, text);
    }
    if (level >= VectorLevel::avx2) return scan_avx2(reader, reference, watch, sink, scratch, text);
    return scan_portable(reader, reference, watch, sink, scratch, text);
}

}  // namespace kinview
