// ServerConfig: four FTP servers and one SMTP server with three recipients.
#pragma once

#include "base/config_layout.h"

struct FTPConfig {
  int32_t Index;
  char ServerIP[64];
  int32_t ServerPort;
  char Username[128];
  char Password[128];
  char FilePath[256];
  int32_t FileSize;
};
CFG_LAYOUT(FTPConfig, 588);
CFG_OFFSET(FTPConfig, ServerPort, 68);
CFG_OFFSET(FTPConfig, Username, 72);
CFG_OFFSET(FTPConfig, Password, 200);
CFG_OFFSET(FTPConfig, FilePath, 328);
CFG_OFFSET(FTPConfig, FileSize, 584);

struct SMTPConfig {
  int32_t Index;
  char ToEmail[256];
  char CcEmail[256];
  char Subject[256];
};
CFG_LAYOUT(SMTPConfig, 772);

enum { kFtpServers = 4, kSmtpRecipients = 3 };

struct SMTPList {
  char ServerIP[64];
  int32_t ServerPort;
  int32_t Auth;
  char Username[128];
  char Password[128];
  char FromEmail[256];
  SMTPConfig Recipients[kSmtpRecipients];
};
CFG_LAYOUT(SMTPList, 2900);
CFG_OFFSET(SMTPList, ServerPort, 64);
CFG_OFFSET(SMTPList, Auth, 68);
CFG_OFFSET(SMTPList, Username, 72);
CFG_OFFSET(SMTPList, FromEmail, 328);
CFG_OFFSET(SMTPList, Recipients, 584);
CFG_OFFSET(SMTPList, Recipients[1], 1356);
CFG_OFFSET(SMTPList, Recipients[2], 2128);

struct ServerConfig {
  FTPConfig Ftp[kFtpServers];
  SMTPList Smtp;
};
CFG_LAYOUT(ServerConfig, 5252);
CFG_OFFSET(ServerConfig, Smtp, 2352);
