#include "get_matches/query/stream_query.hpp"

#include "get_matches/common/utf8.hpp"
#include "get_matches/database/stream_reader.hpp"
#include "get_matches/query/bounded_ranking.hpp"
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

struct Pass {
    bool complete = false;
    PassWatch watch;
};

// One pass scoring against `reference` (null: only looking for the watched name).
Pass run_pass(VectorLevel level, StreamReader& reader, const std::string* reference,
              BoundedRanking* ranking, const std::optional<std::string>& watched,
              MemberScratch& scratch) {
    PaddedText padded;
    padded.assign(reference != nullptr ? std::string_view(*reference) : std::string_view{});
    const ScanReference scan{padded.view(), is_ascii(padded.view())};
    Pass pass;
    if (watched) pass.watch.watched = std::string_view(*watched);
    pass.complete = scan_members(level, reader, scan, pass.watch, RankingSink{ranking}, scratch) ==
                        PassOutcome::complete &&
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

}  // namespace

std::optional<std::string> stream_get_matches(VectorLevel level, const std::string& path_to_json,
                                              const std::optional<std::string>& ord_id,
                                              const std::optional<std::string>& file_hash,
                                              std::uint64_t top_n, const TextPieces* pieces,
                                              const MatchRecords* records) {
    const RankedOutput output{pieces, records};
    if (!ord_id && !file_hash) return std::nullopt;
    StreamReader reader;
    if (!open_stream(reader, path_to_json)) return std::nullopt;
    MemberScratch scratch;

    if (!ord_id) {
        BoundedRanking ranking = make_bounded_ranking(top_n, source_bytes(reader));
        const Pass pass = run_pass(level, reader, &*file_hash, &ranking, std::nullopt, scratch);
        if (!pass.complete) return std::nullopt;
        return ranked_text(ranking, output);
    }

    const ReferenceGuess guess = guess_reference(level, reader, *ord_id);
    if (guess.found && guess.is_string) {
        BoundedRanking ranking = make_bounded_ranking(top_n, source_bytes(reader));
        const Pass pass = run_pass(level, reader, &guess.hash, &ranking, ord_id, scratch);
        if (!pass.complete) return std::nullopt;
        if (!pass.watch.found) return "[]";
        if (!pass.watch.found_string) return std::nullopt;  // "Hash is not string"
        if (pass.watch.found_offset == guess.offset && pass.watch.found_hash == guess.hash) {
            return ranked_text(ranking, output);
        }
        BoundedRanking second = make_bounded_ranking(top_n, source_bytes(reader));
        if (!run_pass(level, reader, &pass.watch.found_hash, &second, std::nullopt, scratch)
                 .complete) {
            return std::nullopt;
        }
        return ranked_text(second, output);
    }

    // No usable guess: one pass finds the reference, a second one scores.
    const Pass finder = run_pass(level, reader, nullptr, nullptr, ord_id, scratch);
    if (!finder.complete) return std::nullopt;
    if (!finder.watch.found) return "[]";
    if (!finder.watch.found_string) return std::nullopt;
    BoundedRanking ranking = make_bounded_ranking(top_n, source_bytes(reader));
    if (!run_pass(level, reader, &finder.watch.found_hash, &ranking, std::nullopt, scratch)
             .complete) {
        return std::nullopt;
    }
    return ranked_text(ranking, output);
}

}  // namespace kinview
