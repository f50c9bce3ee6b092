#pragma once
// The commands of tallowmere-cli, one function each: given the arguments after
// the command's name, returns the exit code. Each lives in a file of its own
// and is listed in main.cpp's table.

#include <QStringList>

namespace tallowmere::cli {

int initCommand(const QStringList& args);
int setInstallPathCommand(const QStringList& args);
int lsCommand(const QStringList& args);
int catCommand(const QStringList& args);
int addCommand(const QStringList& args);
int exportCommand(const QStringList& args);
int rmCommand(const QStringList& args);
int checkCommand(const QStringList& args);
int backupCommand(const QStringList& args);
int compactCommand(const QStringList& args);
int searchCommand(const QStringList& args);
int passwdCommand(const QStringList& args);

} // namespace tallowmere::cli
