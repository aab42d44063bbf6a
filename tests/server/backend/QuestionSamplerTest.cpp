/*
 * Runs the question sampler once over the fixture poems with a fresh data folder, captures its
 * output in a string stream and reads that back line by line as JSON. Which questions come up is
 * left open; the checks cover the fields each line carries and whether its answer can be built or
 * picked from its options.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include <rapidjson/document.h>

#include "server/QuestionSampler.h"
#include "server/ServerConfig.h"
#include "server/ServerLog.h"
#include "util/Utf8.h"

namespace {

TEST(QuestionSampler, PrintsEachDealtQuestionWithItsAnswerAndSource) {
    char tmpl[] = "/tmp/vd-sampler-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    ServerConfig config;
    config.dataDir = std::string(tmpl) + "/data";  // created by the run
    config.poetryDir = "tests/server/backend/fixtures/poetry";
    config.sampleQuestions = 12;
    config.sampleDan = 1;
    ServerLog::setQuiet(true);
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(QuestionSampler::run(config, out, error)) << error;
    std::istringstream lines(out.str());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        rapidjson::Document doc;
        doc.Parse(line.c_str());
        ASSERT_TRUE(doc.IsObject()) << line;
        for (const char* key : {"poetype", "question", "answer", "collection", "poem", "author", "difficulty"})
            ASSERT_TRUE(doc.HasMember(key) && doc[key].IsString()) << key << " in " << line;
        EXPECT_STREQ(doc["difficulty"].GetString(), "1");
        ASSERT_TRUE(doc["options"].IsArray());
        // A multiset keeps repeated characters, so its size is the number of options dealt, not of
        // distinct ones.
        std::multiset<std::string> options;
        for (const auto& o : doc["options"].GetArray()) options.insert(o.GetString());
        const std::string answer = doc["answer"].GetString();
        // Type 2 is answered by spelling out the text from twelve single characters, so each
        // character must be among them, possibly more than once. The comma between two halves is
        // never an option and is skipped.
        if (std::string(doc["poetype"].GetString()) == "2") {
            EXPECT_EQ(options.size(), 12u);
            for (const auto& ch : vd::utf8::chars(answer)) {
                if (ch == ",") continue;
                EXPECT_GE(options.count(ch), 1u) << ch << " in " << line;
            }
        } else {
            EXPECT_EQ(options.size(), 4u);
            // Exactly one: a second copy of the answer among the four choices would fail as well
            // as a missing one.
            EXPECT_EQ(options.count(answer), 1u) << line;
        }
    }
    EXPECT_EQ(count, 12);
    std::system(("rm -rf '" + std::string(tmpl) + "'").c_str());
}

}  // namespace
