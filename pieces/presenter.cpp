/*
 * Turns what the piece-set operations report (problems, questions, notes and finished outcomes)
 * into Russian message boxes, each with its text, title, icon and buttons. A whole outcome enters
 * through ShowOutcome and goes to the MessageFor overload for outcomes, which hands a failure on
 * to the overload for a single problem. That one takes the cause from ReasonFor and adds what was
 * being attempted. Questions have their own overload with yes/no buttons, which takes the cause of
 * its doubt from ReasonFor too. Remarks that go with a result are gathered by NotesText and put at
 * the end of the box. Apart from the constants at the top no state is kept, so the functions may
 * be called in any order.
 */
#include "presenter.h"

#include "piece_set.h"
#include "size_text.h"

namespace velmo {

namespace {

// Held as a std::string because the messages below add it to string literals, and two plain C
// strings cannot be joined with +. It may be built during start-up, so nothing here should be
// called from another file's static initialisers.
const std::string kRecordName(kRecordFileName);

// The split's refusals have always come in boxes titled "Error" with the error icon, the
// join's failures in "Ошибка!" with the warning icon; both are kept as they were.
MessageBoxRequest Refusal(std::string text) {
  return {std::move(text), "Error", kIconError, kButtonsOk};
}

MessageBoxRequest Warning(std::string text) {
  return {std::move(text), "Ошибка!", kIconWarning, kButtonsOk};
}

// The callers below all leave the icon at its default, so every question shows the warning icon.
MessageBoxRequest Ask(std::string text, int icon = kIconWarning) {
  return {std::move(text), " Velmo", icon, kButtonsYesNo, true};
}

// The fallback box: for kUnexpected, for a failed outcome that has no main problem, and for an
// action no switch has a case for.
MessageBoxRequest Unknown() { return Warning("Возникла неизвестная ошибка."); }

constexpr const char* kFolderBusyText =
    "С этим каталогом уже работает Velmo: дождитесь, пока закончится деление или склеивание.";

std::string Count(int n) { return std::to_string(n); }

// `bytes` as the size box takes it, rounded so that it still does what it is named for: `up`
// (a least size) to one decimal of the unit it shows in; else (a largest size) down to whole
// units of the next smaller unit, so that 4 GiB - 1 is 4095МБ rather than 3,9ГБ.
std::string BoxSizeText(std::int64_t bytes, bool up) {
  int unit = UnitFor(bytes);
  // Going one unit down keeps whole-number rounding from losing much. A value in unit 1 lands in
  // unit 0 and is then printed as exact bytes: 1500 gives "1500 байт".
  if (!up && unit > 0) --unit;
  if (unit == 0) return std::to_string(bytes) + " байт";
  const std::int64_t scale = std::int64_t{1} << (10 * unit);
  if (!up) return std::to_string(bytes / scale) + UnitName(unit);
  // Adding scale - 1 makes the integer division round up. For 1500 bytes in unit 1 this is (15000
  // + 1023) / 1024 = 15, shown as 1,5, which is 1536 bytes and still enough; plain division would
  // give 1,4, about 1433 bytes, which is below the least size.
  const std::int64_t tenths = (bytes * 10 + scale - 1) / scale;
  return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + UnitName(unit);
}

// "2,1МБ (2149634 байт)".
std::string BoxAndBytes(std::int64_t bytes, bool up) {
  // The rounded text can be typed into the size box and the bytes in brackets are the true limit.
  // When BoxSizeText already ends in plain bytes the two strings are equal and the number is shown
  // once: "700 байт".
  const std::string box = BoxSizeText(bytes, up);
  const std::string exact = std::to_string(bytes) + " байт";
  return box == exact ? exact : box + " (" + exact + ")";
}

// Keeps the given order. An empty list gives an empty string, so kRepaired and kCannotRepair check
// the names before writing the words that lead into them.
std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

// Each paragraph brings its own blank line in front, so the result can be added straight after any
// box text and is empty when there is nothing to say. Paragraphs follow the order of the notes.
// The switch has no default, which lets a compiler that checks enum switches point out a new kind.
std::string NotesText(const std::vector<Note>& notes) {
  std::string text;
  for (const Note& note : notes) {
    switch (note.kind) {
      case Note::Kind::kStaleRecordIgnored:
        text += "\n\nФайл проверки " + kRecordName +
                " записан для другого набора и не учтён: куски проверены только по строению "
                "набора.";
        break;
      case Note::Kind::kRepaired:
        if (note.names.empty()) break;
        text += "\n\nВосстановлены по кускам восстановления: " + Listed(note.names) + ".";
        break;
      case Note::Kind::kCommitCompleted:
        text += "\n\nПрерванная замена набора кусков в этом каталоге завершена.";
        break;
      case Note::Kind::kCanRepair:
        text += "\n\nКусков восстановления хватает: набор восстановят «Восстановить» в окне "
                "Velmo, velmo-cli repair или склеивание.";
        break;
      case Note::Kind::kCannotRepair:
        // `need` is the number of lost or damaged pieces and `have` the number that can be
        // restored: 3 and 2 read as three lost, only two restorable.
        text += "\n\nКусков восстановления не хватает: потеряно или повреждено кусков: " +
                std::to_string(note.need) + ", а восстановить можно только " +
                std::to_string(note.have) + ".";
        if (!note.names.empty()) text += " Потеряны или повреждены: " + Listed(note.names) + ".";
        break;
      case Note::Kind::kWorkingFolderLeft:
        text += "\n\nРабочий каталог Velmo не сходится со своим журналом или с набором, и "
                "Velmo его не трогает: " +
                Listed(note.names) +
                ". Набор проверен без него. Если этот каталог вам не нужен, удалите его.";
        break;
      case Note::Kind::kRecoveryNamesIgnored:
        text += "\n\nФайлы восстановления описывают и файлы не из набора; они не учтены: " +
                Listed(note.names) + ".";
        break;
      case Note::Kind::kRecoverySetsIgnored:
        text += "\n\nФайлы восстановления описывают и наборы, которых в этом каталоге быть не "
                "может (их части больше любого файла здесь); они не учтены.";
        break;
      case Note::Kind::kCheckedByRecovery:
        text += "\n\nФайла проверки, который подходил бы к набору, нет: куски проверены по "
                "файлам восстановления.";
        break;
      case Note::Kind::kRolledBack:
        text += "\n\nПрерванная замена набора кусков в этом каталоге отменена: прежний набор "
                "на месте.";
        break;
      // A missing check file is worded by the box of a successful check; after any other outcome
      // it adds nothing here.
      case Note::Kind::kNoRecord:
      case Note::Kind::kJoinedDamaged:  // the join's whole message
        break;
    }
  }
  return text;
}

}  // namespace

// Gives the cause alone; the path and the failed action are added by the callers. The meaning of
// `need` and `have` depends on the code: bytes needed and free for kNoSpace, pieces lost and
// restorable for kNotRepairable, the file's size and the largest piece that fits for
// kTooLargeForFileSystem.
std::string ReasonFor(const Problem& p) {
  switch (p.code) {
    case ProblemCode::kFileSystem:
    case ProblemCode::kBadStructure:
    case ProblemCode::kBadRecord:
      return p.reason;
    case ProblemCode::kBadName:
      return p.reason.empty() ? "недопустимое имя файла" : p.reason;
    case ProblemCode::kNoInfoFile:
      return ReasonText(ErrorCode::kNotFound);
    case ProblemCode::kEmptyInfoFile:
      return "файл пуст";
    case ProblemCode::kMissingPiece:
      // The evidence tells which source shows that the piece should exist, so the text names that
      // source. Any value not tested here ends at the last return, which names the record file.
      if (p.evidence == Evidence::kRecovery)
        return "кусок не найден, а он описан в файлах восстановления";
      if (p.evidence == Evidence::kCheckFile)
        return "кусок не найден, а он записан в " + p.check_file;
      if (p.evidence == Evidence::kNumbering)
        return "кусок не найден: номера кусков должны идти подряд с первого";
      return "кусок не найден, а он записан в " + kRecordName;
    case ProblemCode::kForeignPiece:
      return "файл не из этого набора: его нет в " + kRecordName;
    case ProblemCode::kDamagedPiece:
      // The digest is shown only with a check file as evidence; `digest` and `check_file` must
      // both be filled in then.
      if (p.evidence == Evidence::kCheckFile)
        return "кусок повреждён: его контрольная сумма (" + p.digest +
               ") не совпадает с записанной в " + p.check_file;
      if (p.evidence == Evidence::kRecovery)
        return "кусок повреждён: его контрольная сумма не совпадает с записанной в файлах "
               "восстановления";
      return "кусок повреждён: его контрольная сумма не совпадает с записанной в " + kRecordName;
    case ProblemCode::kOwnName:
      return "так называется один из файлов набора: склеенный файл занял бы его место "
             "(склейте его в другой каталог: velmo-cli join -o КАТАЛОГ)";
    case ProblemCode::kNameNotOneLine:
      return "в имени файла есть перевод строки, а fileinfo.inf хранит имя одной строкой";
    case ProblemCode::kSourceChanged:
      return "файл изменился, пока его читали";
    case ProblemCode::kNoSpace:
      return ReasonText(ErrorCode::kNoSpace) + ": нужно " + SizeText(p.need) + ", свободно " +
             SizeText(p.have);
    case ProblemCode::kInterruptedCommit:
      return "замена набора кусков в этом каталоге была прервана; следующее деление, склеивание "
             "или восстановление вернёт прежний набор";
    case ProblemCode::kNotRepairable:
      // A zero count means there are no numbers to quote, so the problem's own reason is used
      // instead of a sentence about zero pieces.
      if (p.need == 0) return p.reason;
      return "потеряно или повреждено кусков: " + std::to_string(p.need) +
             ", а по кускам восстановления можно восстановить только " + std::to_string(p.have) +
             "; нужно больше кусков восстановления";
    case ProblemCode::kNoRecovery:
      return "в каталоге нет файлов восстановления (fileinfo.par2): восстановить набор нечем";
    case ProblemCode::kNotAbsolute:
      return "путь не полный";
    case ProblemCode::kTooLargeForFileSystem:
      // The largest piece is rounded down, because a size rounded up would again not fit:
      // 4294967295 gives "4095МБ (4294967295 байт)".
      return "файловая система FAT не хранит файлы больше " + std::to_string(os::kFatLargestFile) +
             " байт (4 ГБ без одного байта), а файл набора вышел бы размером " +
             std::to_string(p.need) + " байт; наибольший кусок, который поместится: " +
             BoxAndBytes(p.have, false);
    case ProblemCode::kNoName:
      return "в наборе не записано имя файла: укажите его (velmo-cli join --name ИМЯ)";
    case ProblemCode::kSeveralSets: {
      std::string sets;
      // The opening quote goes with the separator and the closing one with the name, so A and B
      // come out as «A», «B».
      for (const std::string& n : p.names) sets += (sets.empty() ? "«" : ", «") + n + "»";
      return "в каталоге несколько наборов кусков: " + sets +
             "; укажите вместо каталога один из кусков нужного набора";
    }
    case ProblemCode::kWholeMismatch:
      return "склеенный файл не совпадает с контрольной суммой (" + p.digest +
             "), записанной в " + p.check_file +
             ": один из кусков повреждён или не из этого набора";
    // Codes that MessageFor words itself, such as kEmptySource, have no text here. If one arrives
    // through a check's list or a question's doubt, the problem's own reason is shown.
    default:
      return p.reason;
  }
}

// The first switch holds codes whose text is complete in itself: they give the same box for every
// action, without path or cause. All other codes go on to the part that opens with the failed
// action.
MessageBoxRequest MessageFor(Action action, const Problem& p) {
  switch (p.code) {
    case ProblemCode::kSizeNotPositive:
      return Refusal("Размер куска должен быть больше нуля!");
    case ProblemCode::kNoFolderName:
      return Refusal("Не указано имя каталога для кусков!");
    case ProblemCode::kEmptySource:
      return Refusal("Файл пуст: делить нечего!");
    case ProblemCode::kSizeNotBelowLength:
      return Refusal("Размер куска должен быть меньше размера файла!");
    case ProblemCode::kTooManyPieces:
      // `need` is the least piece size in bytes that keeps within 999 pieces; zero or less means
      // there is none to suggest. It is rounded up so that typing the shown size does not bring
      // the same refusal again.
      if (p.need <= 0) return Refusal("Не может быть более 999 кусков!");
      return Refusal("Не может быть более 999 кусков!\nКусок для этого файла должен быть не "
                     "меньше " +
                     BoxAndBytes(p.need, true) + ".");
    case ProblemCode::kOverSource:
      return Refusal("Куски нельзя записать поверх делимого файла!");
    case ProblemCode::kFolderBusy:
      return Refusal(kFolderBusyText);
    case ProblemCode::kNoPieces:
      return Refusal("В этой директории нет поделённых файлов!");
    case ProblemCode::kUnexpected:
      return Unknown();
    default:
      break;
  }
  // A problem that concerns no particular file has an empty path, and then the line for it is left
  // out.
  const std::string detail = (p.path.empty() ? "" : p.path + "\n") + ReasonFor(p);
  switch (action) {
    case Action::kSplit:
      return Refusal("Не удалось разбить файл.\n" + detail);
    case Action::kJoin:
      return Warning("Не удалось склеить файл.\n" + detail);
    case Action::kVerify:
      return Warning("Набор кусков не прошёл проверку.\n" + detail);
    case Action::kRepair:
      return Warning("Не удалось восстановить набор кусков.\n" + detail);
  }
  return Unknown();
}

MessageBoxRequest MessageFor(const Question& q) {
  switch (q.kind) {
    case Question::Kind::kReplaceFile:
      return Ask("Файл " + q.path + " уже существует. Заменить его склеенным файлом?");
    case Question::Kind::kJoinDoubtfulSet: {
      const std::string head =
          q.stale_record ? "Файл проверки " + kRecordName + " записан для другого набора"
                         : "В каталоге нет файла проверки " + kRecordName;
      // A question of this kind must carry its doubt, which is read here without a test;
      // kJoinDamaged below also works without one.
      const Problem& d = *q.doubt;
      return Ask(head + ", а набор кусков не проходит проверку:\n" + d.path + "\n" +
                 ReasonFor(d) +
                 "\nСклеенный файл может оказаться повреждённым. Всё равно склеить?");
    }
    case Question::Kind::kReplaceOtherSet:
      return Ask("В каталоге " + q.path + " лежат куски другого файла: «" + q.other_name +
                 "». Заменить их новыми? Прежний набор будет удалён.");
    case Question::Kind::kJoinDamaged: {
      // Tested before the evidence because a mismatch of the whole file points to no single piece,
      // while the texts below name `q.path` as the damaged one.
      if (q.doubt && q.doubt->code == ProblemCode::kWholeMismatch)
        return Ask("Склеенный файл не совпадает с контрольной суммой (" + q.doubt->digest +
                   "), записанной в " + q.doubt->check_file +
                   ".\nВсё равно склеить? Склеенный файл будет повреждён.");
      if (q.doubt && q.doubt->evidence == Evidence::kCheckFile)
        return Ask("Кусок " + q.path + " повреждён: его контрольная сумма не совпадает с "
                   "записанной в " + q.doubt->check_file +
                   ".\nВсё равно склеить? Склеенный файл будет повреждён.");
      // With no doubt, or with evidence other than recovery files, the record file is named as the
      // source of the checksum.
      const bool recovery = q.doubt && q.doubt->evidence == Evidence::kRecovery;
      return Ask("Кусок " + q.path + " повреждён: его контрольная сумма не совпадает с "
                 "записанной в " + (recovery ? std::string("файлах восстановления") : kRecordName) +
                 ".\nВсё равно склеить? Склеенный файл будет повреждён.");
    }
  }
  // Reached only by a kind that has no case above; the box then has no text.
  return Ask({});
}

MessageBoxRequest MessageFor(const Outcome& o) {
  // A cancelled operation gives an empty box, not meant to be shown; ShowOutcome tests for this
  // itself, and any other caller has to do the same.
  if (o.Cancelled()) return {};
  if (!o.Done()) {
    const Problem* main = o.MainProblem();
    if (main == nullptr) return Unknown();
    // A check names every damaged piece, one after another.
    if (o.action == Action::kVerify && o.problems.size() > 1) {
      std::string text = "Набор кусков не прошёл проверку.";
      for (const Problem& p : o.problems) text += "\n" + p.path + "\n" + ReasonFor(p);
      return Warning(text + NotesText(o.notes));
    }
    // From here the box keeps the title and icon chosen for the main problem and only its text
    // grows: names first, notes last.
    MessageBoxRequest box = MessageFor(o.action, *main);
    // What cannot be mended is named after the count.
    if (main->code == ProblemCode::kNotRepairable && o.problems.size() > 1) {
      std::vector<std::string> names;
      // Starts at 1 because the first problem is the one with the count; the ones after it stand
      // for the single pieces and give their paths.
      for (std::size_t i = 1; i < o.problems.size(); ++i) names.push_back(o.problems[i].path);
      box.text += "\nПотеряны или повреждены: " + Listed(names) + ".";
    }
    box.text += NotesText(o.notes);
    return box;
  }
  // Has no paragraph for kJoinedDamaged, so the join below can word that note itself and still
  // append the rest without saying it twice.
  const std::string notes = NotesText(o.notes);
  switch (o.action) {
    case Action::kSplit:
      return {"Работа завершена! Из файла " + o.path + " было создано " + Count(o.pieces) +
                  " кусков!" + notes,
              "Готово!", kIconInformation, kButtonsOk};
    case Action::kJoin:
      // Joined anyway from damaged pieces: a warning, never the ordinary success.
      for (const Note& n : o.notes)
        if (n.kind == Note::Kind::kJoinedDamaged) {
          std::string names;
          for (const std::string& name : n.names) names += "\n" + name;
          const std::string head =
              "Файл склеен и сохранён под именем " + o.path + ", но он повреждён";
          // Without names the list would end in a bare colon, so a sentence that needs none is
          // used.
          if (names.empty())
            return Warning(head + ": в нём куски, которые не прошли проверку." + notes);
          return Warning(head + ". Не прошли проверку:" + names + notes);
        }
      return {"Работа завершена! Файл склеен и сохранён под именем " + o.path + "." + notes,
              "Work Complete!", kIconInformation, kButtonsOk};
    case Action::kVerify: {
      // Without a usable record only the structure was checked, so these boxes claim no more than
      // that, and the first such note decides. The stale text already says what NotesText has for
      // that note, so appending it would repeat it.
      for (const Note& n : o.notes) {
        if (n.kind == Note::Kind::kNoRecord)
          return {"Файла проверки " + kRecordName + " нет; по строению набор цел, кусков: " +
                      Count(o.pieces) + ".",
                  "Готово!", kIconInformation, kButtonsOk};
        if (n.kind == Note::Kind::kStaleRecordIgnored)
          return {"Файл проверки " + kRecordName +
                      " записан для другого набора и не учтён; по строению набор цел, кусков: " +
                      Count(o.pieces) + ".",
                  "Готово!", kIconInformation, kButtonsOk};
      }
      return {"Проверка пройдена: все куски целы, кусков: " + Count(o.pieces) + "." + notes,
              "Готово!", kIconInformation, kButtonsOk};
    }
    case Action::kRepair:
      // Says only that the set is whole; which pieces were restored, if any, comes from the
      // kRepaired note.
      return {"Набор кусков цел, кусков: " + Count(o.pieces) + "." + notes, "Готово!",
              kIconInformation, kButtonsOk};
  }
  return Unknown();
}

void ShowOutcome(const Outcome& outcome, MessageBoxes& boxes) {
  // Keeps the empty box of a cancelled outcome from appearing; a user who has just cancelled sees
  // nothing more.
  if (!outcome.Cancelled()) boxes.Show(MessageFor(outcome));
}

}  // namespace velmo
