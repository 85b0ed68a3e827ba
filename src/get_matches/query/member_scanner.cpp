/*
 * Walks one JSON object from the file's first byte and passes its members, one at a time, to a
 * sink that ranks them and remembers the last one under a watched name. A member whose name and
 * string are plain ASCII and lie whole in the window is read in place; every other one is parsed
 * from its opening quote by parse_member, with refills while it is cut off. A refill may drop the
 * bytes before p, so p passes a member only after the sink has taken it. A fault can follow
 * members already delivered, so the sink's contents count only after a complete outcome.
 */
#include "get_matches/query/member_scanner.hpp"

#include <algorithm>

#include "get_matches/query/matching_positions.hpp"
#include "get_matches/query/member_kernels.hpp"

namespace kinview {

namespace {

[[gnu::always_inline]] inline bool is_whitespace(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

[[gnu::always_inline]] inline void take_member(MemberSink& sink, std::string_view name,
                                               std::uint64_t offset, bool is_string,
                                               std::uint64_t match_sum, std::string_view hash) {
    // A repeated name overwrites all the found fields, so the last occurrence wins even when its
    // value is not a string. The hash is copied because the view may point into the window, which
    // the next refill changes.
    if (sink.watched && name.size() == sink.watched->size() && name == *sink.watched) {
        sink.found = true;
        sink.found_offset = offset;
        sink.found_string = is_string;
        sink.found_hash.assign(hash);
    }
    if (sink.ranking != nullptr) offer_member(*sink.ranking, name, is_string, match_sum);
}

template <class Kernels>
[[gnu::always_inline]] inline PassOutcome scan_with(StreamReader& reader,
                                                    const ScanReference& reference,
                                                    MemberSink& sink, MemberScratch& scratch) {
    rewind_stream(reader);
    const char* p = reader.begin();
    const char* end = reader.end();
    // Moves past whitespace, reading on at the window's end; false at the end of the file.
    // Everything before `p` may be dropped from the window.
    auto skip_whitespace = [&]() {
        for (;;) {
            while (is_whitespace(*p))  // the zero padding stops it at the end
                ++p;
            if (p < end) return true;
            // Both pointers are reloaded even when nothing more came, since the refill may have
            // moved the window. A false result covers a failed read as well as the end of the
            // file.
            const bool more = refill_stream(reader, p);
            p = reader.begin();
            end = reader.end();
            if (!more) return false;
        }
    };
    auto score = [&](std::string_view hash) -> std::uint64_t {
        return count_matching_positions(reference.text, hash);
    };

    if (!skip_whitespace()) return PassOutcome::fault;
    if (*p != '{') return PassOutcome::not_object;
    ++p;
    if (!skip_whitespace()) return PassOutcome::fault;
    if (*p == '}') {
        ++p;
    } else {
        if (*p != '"') return PassOutcome::fault;
        for (;;) {
            // p is at a member name's opening quote, inside the window.
            const char* name_end = Kernels::find_plain_end(p + 1);
            bool done = false;
            // A name cut off by the window's end stops at the zero padding instead of a quote, so
            // it falls through to the slow path with p unmoved. The same holds for each token
            // below.
            if (*name_end == '"') {
                const char* q = name_end + 1;
                while (is_whitespace(*q))
                    ++q;
                if (*q == ':') {
                    ++q;
                    while (is_whitespace(*q))
                        ++q;
                    if (*q == '"') {
                        const char* hash_start = q + 1;
                        const char* hash_end = Kernels::find_plain_end(hash_start);
                        if (*hash_end == '"') {
                            const std::string_view name(p + 1,
                                                        static_cast<std::size_t>(name_end - p - 1));
                            const std::string_view hash(
                                hash_start, static_cast<std::size_t>(hash_end - hash_start));
                            // Only the shared length counts: reference "abcd" against "abXdef"
                            // compares four bytes and scores 3. Bytes equal positions only when
                            // both texts are ASCII, so any other reference goes through score.
                            const std::uint64_t match_sum =
                                reference.ascii ? Kernels::count_equal_prefix(
                                                      reference.text.data(), hash_start,
                                                      std::min(reference.text.size(), hash.size()))
                                                : score(hash);
                            take_member(sink, name, reader.offset_of(p), true, match_sum, hash);
                            p = hash_end + 1;
                            done = true;
                        }
                    }
                }
            }
            if (!done) {
                for (;;) {
                    // An incomplete member is parsed again from its opening quote after each
                    // refill, so p must stay there until the parse is complete.
                    const ParsedMember member = parse_member(p, end, reader.at_end, scratch);
                    if (member.status == MemberStatus::complete) {
                        take_member(sink, member.name, reader.offset_of(p), member.is_string,
                                    member.is_string ? score(member.hash) : 0, member.hash);
                        p = member.after;
                        break;
                    }
                    if (member.status == MemberStatus::fault || reader.read_failed) {
                        return PassOutcome::fault;
                    }
                    refill_stream(reader, p);  // at the end, the next parse is final
                    p = reader.begin();
                    end = reader.end();
                }
            }
            if (!skip_whitespace()) return PassOutcome::fault;
            if (*p == ',') {
                ++p;
                // A name must follow the comma, so {"a":"x",} is a fault.
                if (!skip_whitespace() || *p != '"') return PassOutcome::fault;
                continue;
            }
            if (*p != '}') return PassOutcome::fault;
            ++p;
            break;
        }
    }
    // Only whitespace may follow the object.
    if (skip_whitespace() || reader.read_failed) return PassOutcome::fault;
    return PassOutcome::complete;
}

PassOutcome scan_portable(StreamReader& reader, const ScanReference& reference, MemberSink& sink,
                          MemberScratch& scratch) {
    return scan_with<Sse2MemberKernels>(reader, reference, sink, scratch);
}

// The scan is forced inline here so that its whole loop is compiled for AVX2 along with the
// kernels.
KINVIEW_TARGET_AVX2 PassOutcome scan_avx2(StreamReader& reader, const ScanReference& reference,
                                          MemberSink& sink, MemberScratch& scratch) {
    return scan_with<Avx2MemberKernels>(reader, reference, sink, scratch);
}

}  // namespace

PassOutcome scan_members(VectorLevel level, StreamReader& reader, const ScanReference& reference,
                         MemberSink& sink, MemberScratch& scratch) {
    if (level >= VectorLevel::avx2) return scan_avx2(reader, reference, sink, scratch);
    return scan_portable(reader, reference, sink, scratch);
}

}  // namespace kinview
