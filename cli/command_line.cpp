/*
 * Turns argv into either a Command to carry out or a UsageError to print, and holds the --help
 * text. ParseCommandLine makes a Parser whose constructor binds CLI11 options straight to the
 * fields of a Command, so parsing fills that Command in place. CLI11 is told to tolerate unknown
 * words and missing paths; LeftOver and then Check look for those afterwards and word the
 * refusals. A request for help or the version is answered before either of them runs. The first
 * problem found ends the reading, so a caller gets one message per call.
 */
#include "command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <optional>
#include <vector>

#include "platform.h"
#include "recovery_amount.h"
#include "size_grammar.h"

namespace velmo {

namespace {

// How an option is written in messages: "-b/--bytes".
std::string Label(const CLI::Option& option) {
  std::string label;
  // Each name adds its own trailing "/", and the last one is dropped below: "-b/" then "--bytes/"
  // gives "-b/--bytes". A positional has neither kind of name and yields an empty label.
  for (const std::string& s : option.get_snames()) label += "-" + s + "/";
  for (const std::string& l : option.get_lnames()) label += "--" + l + "/";
  if (!label.empty()) label.pop_back();
  return label;
}

// CLI11's own texts are in English: its errors are told again in Russian, from the option they
// name at their start ("--bytes: 1 required TEXT missing", "beside was given ...").
std::string MismatchMessage(const CLI::ArgumentMismatch& e, const std::vector<CLI::Option*>& all) {
  const std::string what = e.what();
  // Names from get_lnames and get_snames carry no dashes, so the leading ones are cut from the
  // text too. If what is empty or all dashes, find_first_not_of gives npos, and std::min turns it
  // into the size: substr then returns an empty string instead of throwing.
  const std::string bare = what.substr(std::min(what.find_first_not_of('-'), what.size()));
  for (const CLI::Option* option : all) {
    std::vector<std::string> names = option->get_lnames();
    for (const std::string& s : option->get_snames()) names.push_back(s);
    // A name counts only when ":" or a space follows it. For "bytes: 1 required" the short name
    // "b" is followed by "y" and is passed over, while "bytes" is followed by ":" and matches.
    // Several commands declare options of the same name, but with the same full set of names, so
    // the first match gives the right label.
    bool named = false;
    for (const std::string& name : names)
      named = named || (bare.rfind(name, 0) == 0 && bare.size() > name.size() &&
                        (bare[name.size()] == ':' || bare[name.size()] == ' '));
    if (!named) continue;
    // The two special cases are told apart by fragments of CLI11's English wording. If that
    // wording changes, both fall through to the "needs a value" message.
    if (what.find("flag override") != std::string::npos)
      return "ключ " + Label(*option) + " не принимает значения";
    if (what.find("At Most") != std::string::npos)
      return "ключ " + Label(*option) + " указан больше одного раза";
    return "ключу " + Label(*option) + " нужно значение";
  }
  // Reached when no option in all_ is named, as for the positionals FILE and DIR, which are never
  // put there. CLI11's text is kept in the brackets so the cause isn't lost.
  return "неверные аргументы (" + what + ")";
}

// The first argument CLI11 could not place, "--" aside.
std::string FirstLeftOver(const CLI::App& app) {
  for (const std::string& arg : app.remaining())
    if (arg != "--") return arg;
  // Empty stands for "nothing left over"; LeftOver tests for it with empty().
  return "";
}

// A lone "-" is an ordinary word, hence the length test; "-x", "--x" and "-5" all count as
// options.
bool LooksLikeOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

}  // namespace

namespace {

// The command line in three phases: the options declared, CLI11's reading of them, and the
// checks of what was read, each refusal a UsageError in Russian.
class Parser {
 public:
  // The body runs after every member has its initial value, so the pointers Declare stores aren't
  // reset to nullptr afterwards.
  Parser() : app_("", "velmo-cli") { Declare(); }

  // Meant for one call per Parser: values read go into command_ and the text members, which are
  // not reset between calls.
  std::variant<Command, UsageError> Parse(int argc, const char* const* argv) {
    try {
      app_.parse(argc, argv);
    } catch (const CLI::ArgumentMismatch& e) {
      // ArgumentMismatch derives from ParseError, so its handler has to come first or the general
      // one would take it.
      return UsageError{MismatchMessage(e, all_)};
    } catch (const CLI::ParseError& e) {
      return UsageError{std::string("неверные аргументы (") + e.what() + ")"};
    }
    // Answered before the checks, so "split --help" shows the help instead of complaining about
    // the missing file. A fresh Command is returned, without whatever else was read. Help wins if
    // both flags are given, but an error thrown by the parse above wins over either.
    if (help_) return Command{Task::kHelp};
    if (version_) return Command{Task::kVersion};
    const std::vector<CLI::App*> chosen = app_.get_subcommands();
    const CLI::App* sub = chosen.empty() ? nullptr : chosen.front();
    // Left-over words come before missing ones: for "split --foo" the message names --foo, not the
    // absent file.
    if (std::optional<UsageError> error = LeftOver(sub)) return *error;
    if (std::optional<UsageError> error = Check(sub)) return *error;
    return command_;
  }

 private:
  // With the override disabled, "--quiet=no" is an ArgumentMismatch, which MismatchMessage words
  // as a key that takes no value. Flags and options declared through these two helpers land in
  // all_; one added directly to CLI11 would get only the general message.
  void Flag(CLI::App* on, const std::string& names, bool& value) {
    all_.push_back(on->add_flag(names, value)->disable_flag_override());
  }
  CLI::Option* Option(CLI::App* on, const std::string& names, std::string& value) {
    CLI::Option* option = on->add_option(names, value);
    all_.push_back(option);
    return option;
  }

  void Declare() {
    // Our own help text and messages, in Russian; unknown words are reported below.
    app_.set_help_flag();
    // Without this CLI11 would throw on the first unknown word, and LeftOver would have nothing to
    // sort into unknown option, unknown command or extra argument.
    app_.allow_extras();
    // The same options on every system: "/x" is a path on Windows too, never an option.
    app_.allow_windows_style_options(false);
    // An ordinary flag: it only sets help_ and lets parsing go on, where CLI11's own help flag
    // would throw.
    Flag(&app_, "-h,--help", help_);
    Flag(&app_, "--version", version_);
    // A subcommand takes over settings such as the Windows-style switch from its parent when it is
    // created, so those are set on app_ before this point.
    split_ = app_.add_subcommand("split");
    join_ = app_.add_subcommand("join");
    verify_ = app_.add_subcommand("verify");
    repair_ = app_.add_subcommand("repair");
    protect_ = app_.add_subcommand("protect");
    for (CLI::App* sub : {split_, join_, verify_, repair_, protect_}) {
      sub->set_help_flag();
      sub->allow_extras();
      Flag(sub, "-h,--help", help_);
      Flag(sub, "-q,--quiet", command_.quiet);
    }
    // Size and recovery amount are bound as plain text, so that ParseSize and ParseRecoveryAmount
    // judge them and word the errors, not CLI11's number conversion. Both -r options share
    // recovery_text_, but each keeps its own count(), which is why two pointers are stored.
    bytes_ = Option(split_, "-b,--bytes", size_text_);
    recovery_ = Option(split_, "-r,--recovery", recovery_text_);
    protect_recovery_ = Option(protect_, "-r,--recovery", recovery_text_);
    split_output_ = Option(split_, "-o,--output", command_.output);
    join_output_ = Option(join_, "-o,--output", command_.output);
    Flag(split_, "--beside", command_.beside);
    Flag(split_, "--numbered", command_.numbered);
    for (CLI::App* sub : {split_, join_, protect_}) Flag(sub, "-y,--yes", command_.yes);
    Flag(join_, "--accept-damaged", command_.accept_damaged);
    name_ = Option(join_, "--name", command_.name);
    // Not marked as required: a missing path leaves command_.path empty, and the checks refuse it
    // with a message that fits the command.
    split_->add_option("FILE", command_.path);
    for (CLI::App* sub : {join_, verify_, repair_, protect_}) sub->add_option("DIR", command_.path);
  }

  // The first word nothing took, told as what it looks like.
  std::optional<UsageError> LeftOver(const CLI::App* sub) const {
    // CLI11 keeps left-over words per app, so those of app_ and of the chosen command are looked
    // up separately.
    if (const std::string extra = FirstLeftOver(app_); !extra.empty()) {
      if (LooksLikeOption(extra)) return UsageError{"неизвестный ключ «" + extra + "»"};
      // With no command chosen, a plain word here was most likely meant as one: "velmo-cli foo" is
      // an unknown command, while bare "velmo-cli" reaches the list of commands below.
      if (sub == nullptr) return UsageError{"неизвестная команда «" + extra + "»"};
      return UsageError{"лишний аргумент «" + extra + "»"};
    }
    if (sub == nullptr)
      return UsageError{"не указана команда: split, join, verify, repair или protect"};
    if (const std::string extra = FirstLeftOver(*sub); !extra.empty()) {
      if (LooksLikeOption(extra))
        return UsageError{"у команды " + sub->get_name() + " нет ключа «" + extra + "»"};
      return UsageError{"лишний аргумент «" + extra + "»"};
    }
    return std::nullopt;
  }

  // "3" recovery pieces, or "10%" of the pieces.
  std::optional<UsageError> ReadRecovery() {
    // Called only once -r is known to be present. Zero is not refused here: CheckProtect does that
    // itself, while for split zero means no recovery pieces.
    const RecoveryResult amount = ParseRecoveryAmount(recovery_text_, RecoveryReading::kStrict);
    if (!amount.amount) return UsageError{amount.error};
    command_.recovery_pieces = amount.amount->pieces;
    command_.recovery_percent = amount.amount->percent;
    return std::nullopt;
  }

  // Sets the task and finishes command_. Needs a non-null sub, which LeftOver has ensured by
  // returning an error otherwise.
  std::optional<UsageError> Check(const CLI::App* sub) {
    // For verify, repair and protect this picks join's option, but the test below uses it only for
    // split and join.
    const CLI::Option* output = sub == split_ ? split_output_ : join_output_;
    // An empty output means the default folder, so `-o ""` has to be caught by count(), or it
    // would quietly pass for no -o at all.
    if ((sub == split_ || sub == join_) && output->count() > 0 && command_.output.empty())
      return UsageError{"после -o/--output не указан каталог"};
    if (sub == split_) return CheckSplit();
    if (sub == protect_) return CheckProtect();
    // Split and protect have returned by now, so whatever is neither join nor verify is repair.
    command_.task = sub == join_ ? Task::kJoin : sub == verify_ ? Task::kVerify : Task::kRepair;
    if (command_.path.empty()) return UsageError{"не указан каталог с кусками"};
    // Only join declares --name, so the count is 0 for verify and repair. Testing the count and
    // not the text puts `--name ""` through IsValidFileName as well.
    if (name_->count() > 0 && !os::IsValidFileName(command_.name))
      return UsageError{"после --name нужно имя файла без каталога"};
    return std::nullopt;
  }

  std::optional<UsageError> CheckSplit() {
    command_.task = Task::kSplit;
    if (command_.path.empty()) return UsageError{"не указан файл, который нужно разбить"};
    // Without -b, piece_size keeps kDefaultPieceSize. An explicit 0 is passed on as 0, not
    // replaced by the default.
    if (bytes_->count() > 0) {
      const SizeResult size = ParseSize(size_text_, SizeReading::kStrict);
      if (!size.bytes) return UsageError{size.error};
      command_.piece_size = *size.bytes;
    }
    // Both choose where the pieces go, and neither takes precedence over the other.
    if (split_output_->count() > 0 && command_.beside)
      return UsageError{"ключи -o/--output и --beside нельзя указывать вместе"};
    if (recovery_->count() > 0) return ReadRecovery();
    return std::nullopt;
  }

  std::optional<UsageError> CheckProtect() {
    command_.task = Task::kProtect;
    if (command_.path.empty()) return UsageError{"не указан каталог с кусками"};
    // Unlike for split, -r is mandatory here: adding recovery pieces is all that protect does.
    if (protect_recovery_->count() == 0)
      return UsageError{"не указано число кусков восстановления: -r ЧИСЛО или -r ПРОЦЕНТ%"};
    if (std::optional<UsageError> error = ReadRecovery()) return error;
    // Count and percentage are separate fields, so an amount is zero only when both are. This must
    // follow ReadRecovery, which fills them; before it both are still 0 and every call would be
    // refused.
    if (command_.recovery_pieces == 0 && command_.recovery_percent == 0)
      return UsageError{"неверное число кусков восстановления «" + recovery_text_ +
                        "»: нужен хотя бы один кусок восстановления"};
    return std::nullopt;
  }

  // app_ keeps references to command_, the two flags and the text members below, so a Parser must
  // not be copied or moved once built. It also owns the subcommands and options that the raw
  // pointers refer to.
  CLI::App app_;
  Command command_;
  bool help_ = false;
  bool version_ = false;
  std::string size_text_, recovery_text_;
  std::vector<CLI::Option*> all_;
  CLI::App *split_ = nullptr, *join_ = nullptr, *verify_ = nullptr, *repair_ = nullptr,
           *protect_ = nullptr;
  CLI::Option *bytes_ = nullptr, *recovery_ = nullptr, *protect_recovery_ = nullptr,
              *split_output_ = nullptr, *join_output_ = nullptr, *name_ = nullptr;
};

}  // namespace

// The Parser is a temporary, so calls share no state; the Command returned is a copy and outlives
// it.
std::variant<Command, UsageError> ParseCommandLine(int argc, const char* const* argv) {
  return Parser().Parse(argc, argv);
}

// The examples in the system's own form of paths.
constexpr const char* kWindowsExamples =
    R"(Примеры:
  velmo-cli split -b 100M фильм.mkv           куски в фильм_vlm\
  velmo-cli split -b 1,5G фильм.mkv           куски по 1610612736 байт
  velmo-cli split -b 100M -r 10% фильм.mkv    и куски восстановления: 10% от числа
  velmo-cli split -o E:\куски D:\фильм.mkv    куски в E:\куски\
  velmo-cli repair фильм_vlm                  восстановить потерянные куски
  velmo-cli protect -r 5% фильм_vlm           добавить куски восстановления
  velmo-cli verify фильм_vlm
  velmo-cli join фильм_vlm                    файл фильм_vlm\фильм.mkv
  velmo-cli join -o D:\Видео E:\куски         файл D:\Видео\фильм.mkv

Пути пишутся и через «\», и через «/»; путь с пробелами берётся в кавычки:
  velmo-cli join "D:\Мои видео\фильм_vlm"
)";
// Kept by hand beside the Windows list, so a changed example usually needs changing in both. The
// figure for 1,5G is 1.5 × 1024³ = 1610612736.
constexpr const char* kPosixExamples =
    R"(Примеры:
  velmo-cli split -b 100M фильм.mkv           куски в фильм_vlm/
  velmo-cli split -b 1,5G фильм.mkv           куски по 1610612736 байт
  velmo-cli split -b 100M -r 10% фильм.mkv    и куски восстановления: 10% от числа
  velmo-cli repair фильм_vlm                  восстановить потерянные куски
  velmo-cli protect -r 5% фильм_vlm           добавить куски восстановления
  velmo-cli verify фильм_vlm
  velmo-cli join фильм_vlm                    файл фильм_vlm/фильм.mkv
  velmo-cli join -o ~/Видео фильм_vlm         файл ~/Видео/фильм.mkv
)";

// CLI11 generates none of this, so an option added in Declare stays undocumented until it is
// written here too. The default piece size is also spelled out in the text and has to follow
// kDefaultPieceSize.
const std::string& HelpText() {
  // Built once, on the first call; the reference returned stays valid until the program ends. The
  // examples are wrapped in std::string because two character pointers can't be joined with +.
  static const std::string text =
      R"(Использование:
  velmo-cli split [-b РАЗМЕР] [-r ЧИСЛО | -r ПРОЦЕНТ%] [--numbered] [-o КАТАЛОГ | --beside]
                  [-y] [-q] ФАЙЛ
  velmo-cli join [-o КАТАЛОГ] [--name ИМЯ] [-y] [--accept-damaged] [-q] КАТАЛОГ | КУСОК
  velmo-cli verify [-q] КАТАЛОГ | КУСОК
  velmo-cli repair [-q] КАТАЛОГ | КУСОК
  velmo-cli protect -r ЧИСЛО | -r ПРОЦЕНТ% [-y] [-q] КАТАЛОГ
  velmo-cli --help | --version

Делит файл на куски 001.div, 002.div, … и склеивает их обратно, как окно Velmo.
Рядом с кусками записываются fileinfo.inf (имя файла) и fileinfo.xxh128 (их
контрольные суммы; проверить без Velmo: xxh128sum -c fileinfo.xxh128).

Склеивает и наборы других программ, сначала проверив их:
  ИМЯ.001, ИМЯ.002, …   7-Zip, HJSplit, PeaZip, split -d и другие; проверяются
                        по .sfv и файлам *sum рядом (MD5SUMS, SHA256SUMS, …)
  ОСНОВА.001 … с ОСНОВА.crc   Total Commander и Double Commander: имя, размер и
                        CRC-32 всего файла
  xaa, xab, …, x00, …   GNU split; имени в наборе нет: укажите --name
Номера должны идти подряд с первого, все куски, кроме последнего, одного
размера; каждая контрольная сумма сверяется при склеивании; файлы PAR 2.0,
сделанные для кусков, сначала восстанавливают потерянное.

Команды:
  split ФАЙЛ        разбить ФАЙЛ на куски; выводит число кусков
  join КАТАЛОГ      склеить файл из кусков КАТАЛОГА под записанным именем, в нём же,
                    сверяя каждый кусок с записанной суммой; выводит путь файла.
                    Вместо каталога можно указать любой кусок набора: так
                    выбирается набор, если их в каталоге несколько
  verify КАТАЛОГ    проверить набор кусков, ничего не записывая; выводит число
                    кусков или называет повреждённые куски и говорит, хватит ли
                    кусков восстановления
  repair КАТАЛОГ    восстановить потерянные и повреждённые куски по кускам
                    восстановления (fileinfo.par2 и fileinfo.vol….par2; годятся и
                    сделанные par2 или MultiPar); выводит число кусков
  protect КАТАЛОГ   добавить куски восстановления к целому набору, не деля файл
                    заново: каждый кусок сверяется с fileinfo.xxh128, прежние
                    куски восстановления заменяются только после вопроса;
                    выводит число записанных кусков восстановления

Ключи:
  -b, --bytes РАЗМЕР    размер куска, по умолчанию 1340000 байт: целое или
                        дробное число (с точкой или запятой), можно с единицей
                        сразу после числа; K, M, G, T (и К, М, Г, Т, КБ, МБ,
                        ГБ, ТБ) и KiB, MiB, GiB, TiB — степени 1024, KB, MB,
                        GB, TB — степени 1000 (как у GNU split); без единицы —
                        целое число байт
  -r, --recovery N      split, protect: записать N кусков восстановления в
                        формате PAR 2.0 (или N% от числа кусков, с округлением
                        вверх): любые N потерянных или повреждённых файлов
                        набора восстановит velmo-cli repair, склеивание или
                        «par2 repair fileinfo.par2» без Velmo
  -o, --output КАТАЛОГ  split: каталог для кусков (недостающие создаются); по
                        умолчанию ИМЯ_vlm рядом с файлом, где ИМЯ — имя файла
                        без последних четырёх знаков (обычно без расширения);
                        join: каталог, в который записать склеенный файл
                        (по умолчанию — каталог с кусками)
      --beside          куски — в каталог самого файла
      --numbered        split: куски ИМЯ.001, ИМЯ.002, … (после 999 — больше
                        цифр), которые склеят 7-Zip (7zz x ИМЯ.001), cat и
                        copy /b, с ИМЯ.crc для Total Commander и Double
                        Commander и файлом проверки ИМЯ.xxh128
      --name ИМЯ        join: имя склеенного файла (для любого набора; для
                        наборов GNU split — обязательно)
  -y, --yes             отвечать «да» на вопросы: заменить ли уже существующий
                        файл, склеивать ли набор без файла проверки, который не
                        проходит проверку, заменить ли куски другого файла или
                        прежние куски восстановления; без -y и без терминала
                        ответ — «нет»
      --accept-damaged  склеить и набор с повреждённым куском (склеенный файл
                        будет повреждён); -y такой набор не склеивает
  -q, --quiet           не выводить результат и ход работы (ошибки и
                        вопросы выводятся)
  -h, --help            эта справка
      --version         версия программы

Сообщения идут в поток ошибок, на терминале там же виден ход работы. Ctrl-C
прерывает работу, и от неё ничего не остаётся.

Код выхода: 0 — готово, 1 — отказ, ошибка или прерывание, 2 — неверный вызов.

)" + std::string(kSep == '\\' ? kWindowsExamples : kPosixExamples);
  return text;
}

}  // namespace velmo
