// setup-sim's password and disk-security commands (README.md, section
// "Passwords and disks"):
//   password boot | password setup        the post prompts, answered by the lines after
//   password set|check user|admin TEXT    store / check a setup password in the cache
//   password clear user|admin             clear one
//   password access                       the access level and "SystemAccess"
//   hdd set|unlock user|master N TEXT     a disk password set or changed / unlock
//   hdd clear user|master N               a disk password removed
//   hdd status N | hdd freeze | hdd ready-to-boot
#pragma once

#include <functional>
#include <string>
#include <vector>

// A command that opens a prompt: its body, run while the script's later
// lines answer it; *fromNotification when the prompt comes from a protocol
// notification. False for other commands.
bool SimSecurityPrompt(const std::vector<std::string> &words, std::function<void(std::string *)> *body,
                       bool *fromNotification);
// Any other password or hdd command.
bool SimSecurityLine(const std::vector<std::string> &words, std::string *out, std::string *why);
// The board's ATA disk, its state kept in the state folder.
bool SimAddBoardDisk(const std::string &stateDir, std::string *why);
