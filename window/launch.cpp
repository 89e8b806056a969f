/*
 * Turns the command line into one Launch: help and version count just as the first argument, the
 * rest is read in one pass that stops at the first unknown option, and the number of paths left
 * decides between opening the window and an error.
 */
#include "launch.h"

namespace velmo {

Launch ReadLaunch(const std::vector<std::string>& args) {
  if (!args.empty() && (args.front() == "--help" || args.front() == "-h"))
    return {Launch::Kind::kHelp};
  if (!args.empty() && args.front() == "--version") return {Launch::Kind::kVersion};
  std::vector<std::string> paths;
  bool options = true;
  for (const std::string& arg : args) {
    if (options && arg == "--") {
      // Only the first "--" ends the options; a second one is taken as a path.
      options = false;
    } else if (options && arg.size() > 1 && arg.front() == '-') {
      // A lone "-" is too short to land here and counts as a path. "--help" after a path does land
      // here.
      return {Launch::Kind::kWrong,
              {},
              "Неизвестный ключ «" + arg + "». Использование: velmo [ФАЙЛ | КАТАЛОГ]"};
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() > 1) {
    std::string listed;
    for (const std::string& p : paths) listed += (listed.empty() ? "«" : ", «") + p + "»";
    return {Launch::Kind::kWrong,
            {},
            "Velmo открывает один файл или каталог, а указано " + std::to_string(paths.size()) +
                ": " + listed + "."};
  }
  // No path gives an empty string: the window opens with nothing chosen.
  return {Launch::Kind::kWindow, paths.empty() ? std::string() : paths.front()};
}

const char* LaunchHelp() {
  return "Использование: velmo [ФАЙЛ | КАТАЛОГ]\n"
         "       velmo --help | --version\n\n"
         "Открывает окно Velmo: разбить файл на куски 001.div, 002.div, … и склеить их обратно.\n"
         "С ФАЙЛОМ окно открывается с этим файлом, выбранным для деления; с КАТАЛОГОМ кусков —\n"
         "в режиме склеивания этого каталога (склеивает кнопка «Склеить»). Файл набора (кусок,\n"
         "fileinfo.inf) открывает так же свой каталог.\n"
         "Из терминала и сценариев то же делает velmo-cli (velmo-cli --help, man velmo-cli).\n";
}

}  // namespace velmo
