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
  for (const std::string& s : option.get_snames()) label += "-" + s + "/";
  for (const std::string& l : option.get_lnames()) label += "--" + l + "/";
  if (!label.empty()) label.pop_back();
  return label;
}

// CLI11's own texts are in English: its errors are told again in Russian, from the option they
// name at their start ("--bytes: 1 required TEXT missing", "beside was given ...").
std::string MismatchMessage(const CLI::ArgumentMismatch& e, const std::vector<CLI::Option*>& all) {
  const std::string what = e.what();
  const std::string bare = what.substr(std::min(what.find_first_not_of('-'), what.size()));
  for (const CLI::Option* option : all) {
    std::vector<std::string> names = option->get_lnames();
    for (const std::string& s : option->get_snames()) names.push_back(s);
    bool named = false;
    for (const std::string& name : names)
      named = named || (bare.rfind(name, 0) == 0 && bare.size() > name.size() &&
                        (bare[name.size()] == ':' || bare[name.size()] == ' '));
    if (!named) continue;
    if (what.find("flag override") != std::string::npos)
      return "ключ " + Label(*option) + " не принимает значения";
    if (what.find("At Most") != std::string::npos)
      return "ключ " + Label(*option) + " указан больше одного раза";
    return "ключу " + Label(*option) + " нужно значение";
  }
  return "неверные аргументы (" + what + ")";
}

// The first argument CLI11 could not place, "--" aside.
std::string FirstLeftOver(const CLI::App& app) {
  for (const std::string& arg : app.remaining())
    if (arg != "--") return arg;
  return "";
}

bool LooksLikeOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

}  // namespace

std::variant<Command, UsageError> ParseCommandLine(int argc, const char* const* argv) {
  Command command;
  bool help = false;
  bool version = false;
  std::string size_text;
  std::vector<CLI::Option*> all;

  CLI::App app("", "velmo-cli");
  // Our own help text and messages, in Russian; unknown words are reported below.
  app.set_help_flag();
  app.allow_extras();
  // The same options on every system: "/x" is a path on Windows too, never an option.
  app.allow_windows_style_options(false);
  const auto flag = [&all](CLI::App* on, const std::string& names, bool& value) {
    all.push_back(on->add_flag(names, value)->disable_flag_override());
  };
  flag(&app, "-h,--help", help);
  flag(&app, "--version", version);

  CLI::App* split = app.add_subcommand("split");
  CLI::App* join = app.add_subcommand("join");
  CLI::App* verify = app.add_subcommand("verify");
  CLI::App* repair = app.add_subcommand("repair");
  CLI::App* protect = app.add_subcommand("protect");
  for (CLI::App* sub : {split, join, verify, repair, protect}) {
    sub->set_help_flag();
    sub->allow_extras();
    flag(sub, "-h,--help", help);
    flag(sub, "-q,--quiet", command.quiet);
  }
  CLI::Option* bytes = split->add_option("-b,--bytes", size_text);
  std::string recovery_text;
  CLI::Option* recovery = split->add_option("-r,--recovery", recovery_text);
  CLI::Option* protect_recovery = protect->add_option("-r,--recovery", recovery_text);
  all.push_back(recovery);
  all.push_back(protect_recovery);
  CLI::Option* split_output = split->add_option("-o,--output", command.output);
  CLI::Option* join_output = join->add_option("-o,--output", command.output);
  for (CLI::Option* option : {bytes, split_output, join_output}) all.push_back(option);
  flag(split, "--beside", command.beside);
  flag(split, "--numbered", command.numbered);
  flag(split, "-y,--yes", command.yes);
  flag(join, "-y,--yes", command.yes);
  flag(protect, "-y,--yes", command.yes);
  flag(join, "--accept-damaged", command.accept_damaged);
  CLI::Option* name = join->add_option("--name", command.name);
  all.push_back(name);
  split->add_option("FILE", command.path);
  join->add_option("DIR", command.path);
  verify->add_option("DIR", command.path);
  repair->add_option("DIR", command.path);
  protect->add_option("DIR", command.path);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ArgumentMismatch& e) {
    return UsageError{MismatchMessage(e, all)};
  } catch (const CLI::ParseError& e) {
    return UsageError{std::string("неверные аргументы (") + e.what() + ")"};
  }

  if (help) return Command{Task::kHelp};
  if (version) return Command{Task::kVersion};

  const std::vector<CLI::App*> chosen = app.get_subcommands();
  const CLI::App* sub = chosen.empty() ? nullptr : chosen.front();
  if (const std::string extra = FirstLeftOver(app); !extra.empty()) {
    if (LooksLikeOption(extra)) return UsageError{"неизвестный ключ «" + extra + "»"};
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

  const CLI::Option* output = sub == split ? split_output : join_output;
  if ((sub == split || sub == join) && output->count() > 0 && command.output.empty())
    return UsageError{"после -o/--output не указан каталог"};
  // "3" recovery pieces, or "10%" of the pieces.
  const auto read_recovery = [&]() -> std::optional<UsageError> {
    const RecoveryResult amount = ParseRecoveryAmount(recovery_text, RecoveryReading::kStrict);
    if (!amount.amount) return UsageError{amount.error};
    command.recovery_pieces = amount.amount->pieces;
    command.recovery_percent = amount.amount->percent;
    return std::nullopt;
  };
  if (sub == split) {
    command.task = Task::kSplit;
    if (command.path.empty()) return UsageError{"не указан файл, который нужно разбить"};
    if (bytes->count() > 0) {
      const SizeResult size = ParseSize(size_text, SizeReading::kStrict);
      if (!size.bytes) return UsageError{size.error};
      command.piece_size = *size.bytes;
    }
    if (output->count() > 0 && command.beside)
      return UsageError{"ключи -o/--output и --beside нельзя указывать вместе"};
    if (recovery->count() > 0)
      if (auto error = read_recovery()) return *error;
  } else if (sub == protect) {
    command.task = Task::kProtect;
    if (command.path.empty()) return UsageError{"не указан каталог с кусками"};
    if (protect_recovery->count() == 0)
      return UsageError{"не указано число кусков восстановления: -r ЧИСЛО или -r ПРОЦЕНТ%"};
    if (auto error = read_recovery()) return *error;
    if (command.recovery_pieces == 0 && command.recovery_percent == 0)
      return UsageError{"неверное число кусков восстановления «" + recovery_text +
                        "»: нужен хотя бы один кусок восстановления"};
  } else {
    command.task = sub == join     ? Task::kJoin
                   : sub == verify ? Task::kVerify
                                   : Task::kRepair;
    if (command.path.empty()) return UsageError{"не указан каталог с кусками"};
    if (name->count() > 0 && !os::IsValidFileName(command.name))
      return UsageError{"после --name нужно имя файла без каталога"};
  }
  return command;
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

const std::string& HelpText() {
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

)" +
      std::string(kSep == '\\' ? kWindowsExamples : kPosixExamples);
  return text;
}

}  // namespace velmo
