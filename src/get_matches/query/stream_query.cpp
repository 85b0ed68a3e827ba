#include "get_matches/query/stream_query.hpp"

#include <utility>

#include "get_matches/common/utf8.hpp"
#include "get_matches/database/faulty_ending.hpp"
#include "get_matches/database/stream_reader.hpp"
#include "get_matches/query/bounded_ranking.hpp"
#include "get_matches/query/last_values.hpp"
#include "get_matches/query/ranked_list_json.hpp"
#include "get_matches/query/ranking_sink.hpp"
#include "get_matches/query/reference_guess.hpp"

namespace kinview {

namespace {

std::uint64_t source_bytes(const StreamReader& reader) {
    return static_cast<std::uint64_t>(reader.opened.st_size);
}

std::string encode(BoundedRanking& ranking, const RankedOrder& ranked) {
    return encode_ranked_order(
        ranked, [&](std::uint32_t index) { return candidate_name(ranking, index); },
        [&] {
            ranking.candidates = decltype(ranking.candidates)();
            ranking.names = decltype(ranking.names)();
        });
}

// The reference in padded memory, the one copy a query holds of it while it streams: its own,
// or the caller's, which it scores against where it lies.
struct Reference {
    PaddedText padded;  // empty when the text is the caller's
    ScanReference scan;
    explicit Reference(std::string_view text) {
        padded.assign(text);
        scan = {padded.view(), is_ascii(padded.view())};
    }
    explicit Reference(const PaddedText& callers)
        : scan{callers.view(), is_ascii(callers.view())} {}
    // Takes `text` over where it lies.
    explicit Reference(PaddedText&& text) : padded(std::move(text)) {
        scan = {padded.view(), is_ascii(padded.view())};
    }
    // A move keeps the text where it is, and the view into it.
    Reference(Reference&&) = default;
    Reference(const Reference&) = delete;
};

struct Pass {
    bool complete = false;
    PassWatch watch;
};

// One pass scoring against `reference` (null: only looking for the watched name).
Pass run_pass(VectorLevel level, StreamReader& reader, const Reference* reference,
              BoundedRanking* ranking, const std::optional<std::string>& watched,
              MemberScratch& scratch) {
    const Reference none{std::string_view{}};
    Pass pass;
    if (watched) pass.watch.watched = std::string_view(*watched);
    if (watched && reference != nullptr) pass.watch.expected = reference->scan.text;
    pass.complete =
        scan_members(level, reader, (reference != nullptr ? *reference : none).scan, pass.watch,
                     RankingSink{ranking}, scratch) == PassOutcome::complete &&
        stream_unchanged(reader);
    return pass;
}

// Where a ranked answer goes: `pieces` or `records` when given (and what is returned is empty),
// or else the text returned.
struct RankedOutput {
    const TextPieces* pieces = nullptr;
    const MatchRecords* records = nullptr;
};

std::optional<std::string> ranked_text(BoundedRanking& ranking, RankedOutput output) {
    // The blocks that ranking drops serve its later ones and the text. Declared first, so that
    // it ends after the order.
    const KeptLargeBlocks kept;
    const std::optional<RankedOrder> ranked = finish_ranking_order(ranking);
    if (!ranked) return std::nullopt;
    if (output.records != nullptr) {
        release_kept_blocks();  // the records go where the caller wants them
        std::size_t i = 0;
        for (const ScoreRun& run : ranked->runs) {
            for (; i < run.end; ++i) {
                (*output.records)(candidate_name(ranking, ranked->order[i].index), run.match_sum);
            }
        }
        return std::string();
    }
    if (output.pieces == nullptr) return encode(ranking, *ranked);
    release_kept_blocks();  // the pieces go where the caller wants them
    write_ranked_order(
        *ranked, [&](std::uint32_t index) { return candidate_name(ranking, index); },
        *output.pieces);
    return std::string();
}

// The ranking's text; when repeats overrode more candidates than it could cover, the text of
// a ranking of each name's last value, in two more passes.
std::optional<std::string> answer(VectorLevel level, StreamReader& reader,
                                  const Reference& reference, BoundedRanking& ranking,
                                  RankedOutput output, MemberScratch& scratch) {
    const std::uint64_t top_n = ranking.top_n;
    if (std::optional<std::string> text = ranked_text(ranking, output)) return text;
    ranking = BoundedRanking();  // its room goes back before the passes
    BoundedRanking last = make_bounded_ranking(top_n, source_bytes(reader));
    if (!rank_last_values(level, reader, reference.scan, last, scratch)) return std::nullopt;
    return ranked_text(last, output);
}

// Leaves what the passes proved of the file in `out` (if any) as the query ends.
struct ProvedPrefix {
    const StreamReader& reader;
    SoundPrefix* out;
    ~ProvedPrefix() {
        if (out != nullptr) *out = {reader.sound, reader.opened};
    }
};

// A found hash as the next pass's reference, its own text released.
Reference take_reference(std::string& hash) {
    Reference reference(hash);
    std::string().swap(hash);  // an assignment would keep its room
    return reference;
}

}  // namespace

std::optional<std::string> stream_get_matches(VectorLevel level, const std::string& path_to_json,
                                              const std::optional<std::string>& ord_id,
                                              const std::optional<std::string>& file_hash,
                                              std::uint64_t top_n, const TextPieces* pieces,
                                              const MatchRecords* records, SoundPrefix* prefix) {
    // An ord ID's hash is the reference, and the file hash is not looked at.
    PaddedText padded;
    if (!ord_id && file_hash) padded.assign(*file_hash);
    return stream_get_matches(level, path_to_json, ord_id, file_hash ? &padded : nullptr, top_n,
                              pieces, records, prefix);
}

std::optional<std::string> stream_get_matches(VectorLevel level, const std::string& path_to_json,
                                              const std::optional<std::string>& ord_id,
                                              const PaddedText* file_hash, std::uint64_t top_n,
                                              const TextPieces* pieces, const MatchRecords* records,
                                              SoundPrefix* prefix) {
    const RankedOutput output{pieces, records};
    if (!ord_id && file_hash == nullptr) return std::nullopt;
    StreamReader reader;
    if (!open_stream(reader, path_to_json)) return std::nullopt;
    const ProvedPrefix proved{reader, prefix};
    if (ends_unlike_an_object(reader)) {
        // No answer will come: only the fault's report, which starts where this pass stops.
        if (prefix != nullptr) prove_sound_prefix(level, reader);
        return std::nullopt;
    }
    MemberScratch scratch;

    if (!ord_id) {
        const Reference reference(*file_hash);
        BoundedRanking ranking = make_bounded_ranking(top_n, source_bytes(reader));
        const Pass pass = run_pass(level, reader, &reference, &ranking, std::nullopt, scratch);
        if (!pass.complete) return std::nullopt;
        return answer(level, reader, reference, ranking, output, scratch);
    }

    ReferenceGuess guess = guess_reference(level, reader, *ord_id);
    if (guess.found && guess.is_string) {
        const Reference reference(std::move(guess.hash));
        BoundedRanking ranking = make_bounded_ranking(top_n, source_bytes(reader));
        Pass pass = run_pass(level, reader, &reference, &ranking, ord_id, scratch);
        if (!pass.complete) return std::nullopt;
        if (!pass.watch.found) return "[]";
        if (!pass.watch.found_string) return std::nullopt;  // "Hash is not string"
        if (pass.watch.found_offset == guess.offset && pass.watch.found_expected) {
            return answer(level, reader, reference, ranking, output, scratch);
        }
        ranking = BoundedRanking();
        const std::optional<Reference> other =
            pass.watch.found_expected ? std::nullopt
                                      : std::optional(take_reference(pass.watch.found_hash));
        const Reference& found = other ? *other : reference;
        BoundedRanking second = make_bounded_ranking(top_n, source_bytes(reader));
        if (!run_pass(level, reader, &found, &second, std::nullopt, scratch).complete) {
            return std::nullopt;
        }
        return answer(level, reader, found, second, output, scratch);
    }

    // No usable guess: one pass finds the reference, a second one scores.
    Pass finder = run_pass(level, reader, nullptr, nullptr, ord_id, scratch);
    if (!finder.complete) return std::nullopt;
    if (!finder.watch.found) return "[]";
    if (!finder.watch.found_string) return std::nullopt;
    const Reference found = take_reference(finder.watch.found_hash);
    BoundedRanking ranking = make_bounded_ranking(top_n, source_bytes(reader));
    if (!run_pass(level, reader, &found, &ranking, std::nullopt, scratch).complete) {
        return std::nullopt;
    }
    return answer(level, reader, found, ranking, output, scratch);
}

}  // namespace kinview
