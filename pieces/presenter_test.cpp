/*
 * Checks the wording and box settings MessageFor gives for hand-built problems and questions, so
 * no set of pieces on disk and no window is needed. One test covers failures and their reasons,
 * the other the Yes/No questions. Expected texts are literal Russian strings, so a change of
 * wording has to be made here too.
 */
#include "presenter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using velmo::Action;
using velmo::MessageFor;
using velmo::Problem;
using velmo::ProblemCode;
using velmo::Question;

// Every problem of a join or a check names the file it concerns and says why in a line of its
// own; the refusals of a request have texts of their own.
TEST(Presenter, ProblemsNameTheirFileAndReason) {
  for (ProblemCode code : {ProblemCode::kNoInfoFile, ProblemCode::kEmptyInfoFile,
                           ProblemCode::kBadName, ProblemCode::kMissingPiece,
                           ProblemCode::kForeignPiece, ProblemCode::kDamagedPiece,
                           ProblemCode::kOwnName, ProblemCode::kSourceChanged,
                           ProblemCode::kInterruptedCommit, ProblemCode::kNoSpace}) {
    SCOPED_TRACE(static_cast<int>(code));
    Problem p{code, "/set/002.div"};
    // Of the codes in this loop only kNoSpace has a use for `need` and `have`; setting them each
    // time lets one Problem serve the whole list.
    p.need = 2048;
    p.have = 1024;
    const auto box = MessageFor(Action::kJoin, p);
    EXPECT_THAT(box.text, ::testing::StartsWith("Не удалось склеить файл.\n/set/002.div\n"));
    // StartsWith alone would also pass with nothing after the path; the greater length shows that
    // some reason follows.
    EXPECT_GT(box.text.size(), std::string("Не удалось склеить файл.\n/set/002.div\n").size());
    EXPECT_EQ(box.title, "Ошибка!");
  }
  Problem space{ProblemCode::kNoSpace, "/small/out/"};
  // 3 << 20 is 3145728 bytes, shown as 3,0 МБ, and 1536 * 1024 is 1572864, shown as 1,5 МБ: a unit
  // is 1048576 bytes and the decimal sign a comma.
  space.need = 3 << 20;
  space.have = 1536 * 1024;
  EXPECT_EQ(MessageFor(Action::kSplit, space).text,
            "Не удалось разбить файл.\n/small/out/\nна диске нет места: нужно 3,0 МБ, свободно "
            "1,5 МБ");
  // A fault of the program is not dressed as a failure of the user's files.
  EXPECT_EQ(MessageFor(Action::kJoin, {ProblemCode::kUnexpected, {}, "std::logic_error"}).text,
            "Возникла неизвестная ошибка.");
}

TEST(Presenter, QuestionsThatCanDestroyDefaultToNo) {
  // `doubt` stays empty, so this question must get its text without the damage found.
  Question damaged{Question::Kind::kJoinDamaged, "/set/003.div"};
  Question other{Question::Kind::kReplaceOtherSet, "/out/"};
  other.other_name = "отпуск.avi";
  Question doubt{Question::Kind::kJoinDoubtfulSet, "/set/"};
  doubt.doubt = Problem{ProblemCode::kBadStructure, "/set/002.div", "кусок не найден"};
  doubt.stale_record = true;
  // The list holds copies, so the named questions are still there for the text checks after the
  // loop.
  for (const Question& q : {Question{Question::Kind::kReplaceFile, "/set/a.bin"}, damaged, other,
                            doubt}) {
    const auto box = MessageFor(q);
    EXPECT_EQ(box.buttons, velmo::kButtonsYesNo) << box.text;
    EXPECT_TRUE(box.default_no) << box.text;
    EXPECT_EQ(box.icon, velmo::kIconWarning) << box.text;
  }
  EXPECT_THAT(MessageFor(damaged).text, ::testing::HasSubstr("будет повреждён"));
  EXPECT_THAT(MessageFor(other).text, ::testing::HasSubstr("«отпуск.avi»"));
  EXPECT_THAT(MessageFor(doubt).text,
              ::testing::StartsWith("Файл проверки fileinfo.xxh128 записан для другого набора"));
}

}  // namespace
