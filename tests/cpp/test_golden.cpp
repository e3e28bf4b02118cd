// test_golden.cpp -- every case of the golden corpus, rerun and compared bit
// for bit with what the library computed when the corpus was written.
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/golden/golden.h"

namespace {

// Reads the corpus on first use and keeps it for the whole process. Test registration needs the
// cases before any test body runs, and the references handed out stay valid because nothing
// resizes the vector.
std::vector<golden::Case> &corpus() {
    static std::vector<golden::Case> cases = [] {
        std::ifstream in(NURV_GOLDEN_CORPUS);
        std::stringstream text;
        text << in.rdbuf();
        return golden::read(text.str());
    }();
    return cases;
}

// Tests are parameterised by position, so a case is looked up in the corpus and not copied into
// each parameter.
std::vector<size_t> caseIndices() {
    std::vector<size_t> v(corpus().size());
    for (size_t i = 0; i < v.size(); ++i) v[i] = i;
    return v;
}

std::string describe(const golden::Value &v, size_t k) {
    std::ostringstream os;
    switch (v.type) {
        case 'd':
            // Seventeen digits tell any two different finite doubles apart; the bits also separate
            // NaNs that print alike.
            os.precision(17);
            os << v.d[k] << " (bits " << std::hex << golden::bitsOf(v.d[k]) << ")";
            break;
        case 'i':
            os << v.i[k];
            break;
        case 's':
            os << '"' << v.s[k] << '"';
            break;
        default:
            os << "group " << k;
            break;
    }
    return os.str();
}

size_t sizeOf(const golden::Value &v) {
    return v.type == 'd'   ? v.d.size()
           : v.type == 'i' ? v.i.size()
           : v.type == 's' ? v.s.size()
                           : v.dd.size();
}

// Empty when equal; otherwise where the two first differ.
std::string difference(const golden::Value &want, const golden::Value &got) {
    // Type and length are settled first, because the type picks the vector to read and equal
    // lengths keep the index valid in both values.
    if (want.type != got.type) return "type differs";
    if (sizeOf(want) != sizeOf(got))
        return "length " + std::to_string(sizeOf(got)) + ", expected " +
               std::to_string(sizeOf(want));
    for (size_t k = 0; k < sizeOf(want); ++k) {
        bool same = true;
        switch (want.type) {
            case 'd':
                // Compares bits, not values: 0.0 and -0.0 differ here, while a NaN matches an
                // identical NaN.
                same = golden::bitsOf(want.d[k]) == golden::bitsOf(got.d[k]);
                break;
            case 'i':
                same = want.i[k] == got.i[k];
                break;
            case 's':
                same = want.s[k] == got.s[k];
                break;
            default:
                same = true;
                break;
        }
        if (!same)
            return "entry " + std::to_string(k) + " is " + describe(got, k) + ", expected " +
                   describe(want, k);
    }
    return "";
}

class GoldenCase : public testing::TestWithParam<size_t> {};

TEST_P(GoldenCase, ReproducesEveryRecordedBitAndPrintedLine) {
    // The static runs the setup once per process, before the first case, whichever case a filter
    // picks.
    static const bool ready = (golden::setUpProcess(""), true);
    (void)ready;
    const golden::Case &want = corpus()[GetParam()];
    // Works on a copy, so the run cannot alter the recorded case it is compared with.
    golden::Case got = want;
    golden::run(got);
    // Must stop the test on a mismatch, since the loop indexes got by the recorded count.
    ASSERT_EQ(got.outputs.size(), want.outputs.size()) << "number of outputs";
    for (size_t k = 0; k < want.outputs.size(); ++k) {
        ASSERT_EQ(got.outputs[k].first, want.outputs[k].first) << "output " << k;
        EXPECT_EQ(difference(want.outputs[k].second, got.outputs[k].second), "")
            << want.outputs[k].first;
    }
    EXPECT_EQ(got.printed, want.printed);
}

INSTANTIATE_TEST_SUITE_P(Corpus, GoldenCase, testing::ValuesIn(caseIndices()),
                         [](const testing::TestParamInfo<size_t> &info) {
                             // Names each test after its case. GoogleTest needs these names unique
                             // and made of letters, digits and underscores, so the ids must be
                             // too.
                             return corpus()[info.param].id;
                         });

TEST(GoldenCorpus, HoldsEveryKindOfCase) {
    std::map<std::string, int> kinds;
    // A kind absent from the corpus reads as 0 below and fails its minimum. Adding cases needs no
    // change here.
    for (const auto &c : corpus()) ++kinds[c.kind];
    EXPECT_GE(kinds["cds_all_in_one"], 30);
    EXPECT_GE(kinds["cds_all_in_one_exclude_ir_tenor_dates"], 5);
    EXPECT_GE(kinds["cds_index_all_in_one"], 5);
    EXPECT_GE(kinds["compute_nurv_upfront"], 5);
    EXPECT_GE(kinds["library"], 15);
}

}  // namespace
