// The entry point as a program that links libkinview sees it, declared by kinview.h.
#include "entry_point.hpp"
#include "kinview.h"

namespace kinview_test {

GetMatchesC entry_point() {
    return &get_matches_c;
}

}  // namespace kinview_test
