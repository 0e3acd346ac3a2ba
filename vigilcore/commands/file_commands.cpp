// The server's file commands: writing a file onto the unit, fetching one,
// listing a folder, a file's size, removing a path, and reloading the
// schedules.
#include <dirent.h>
#include <errno.h>
#include <mxml.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <string>

#include "access_lib.h"
#include "access_session.h"
#include "access_util.h"
#include "base/xml_escape.h"
#include "command_dispatch.h"
#include "command_handlers.h"
#include "file_paths.h"
#include "file_receive.h"
#include "platform/shell_cmd.h"
#include "schedules.h"
#include "service_context.h"

namespace {

// Field sizes of the commands' texts.
constexpr size_t kWriteNameMax = 255;
constexpr size_t kWritePathMax = 255;
constexpr size_t kFetchNameMax = 1023;
constexpr size_t kSendPathMax = 127;  // what the file-send block holds
constexpr size_t kDirMax = 1023;
constexpr size_t kFileInfoMax = 1010;
constexpr size_t kDelMax = 1023;
constexpr size_t kStartTargetMax = 1023;
constexpr size_t kTransferTargetMax = 255;

void Refused(const char* ord, const char* what, const char* path) {
  printf("%s refused: %s: %.64s\n", ord, what, path != nullptr ? path : "");
}

std::string DirOfTarget(const std::string& target) {
  const size_t slash = target.rfind('/');
  return slash == 0 ? "/" : target.substr(0, slash);
}

// Appends the transfer's record; false when the unit keeps as many live
// transfers as it takes (the server is told there is no room, before it
// sends anything).
bool Recorded(CommandCall& call, int sendId, int overWrite, int size, const char* name, const char* path) {
  if (file_receive_add(call.lib, sendId, overWrite, size, name, path) == 0) return true;
  Refused("req_write_file", "too many unfinished transfers", path);
  return false;
}

}  // namespace

int cmd_req_write_file(CommandCall& call) {
  int sendId = 0, size = 0, overWrite = 0;
  const char* name = CmdAttr(call, "name");
  const char* path = CmdAttr(call, "path");
  if (!CmdInt(call, "send_id", &sendId) || name == nullptr || !CmdInt(call, "size", &size) ||
      !CmdInt(call, "over_write", &overWrite) || path == nullptr) {
    return -1;
  }
  // The server has given up an earlier transfer of this id, whatever the
  // answer to this one: its frames must not reach the earlier target.
  file_receive_forget(call.lib, sendId);
  const char* ret = "ok";
  const std::string base = ServerNameUsable(name, kWriteNameMax) ? BaseName(name) : std::string();
  const std::string target = std::string(path) + "/" + base;
  struct stat st;
  if (!ServerPathUsable(path, kWritePathMax) || base.empty() || base == "." || base == "..") {
    Refused("req_write_file", "unusable name or path", path);
    ret = "no_space";
  } else if (lstat(target.c_str(), &st) != 0) {
    if (access(DirOfTarget(target).c_str(), W_OK) != 0 || !Recorded(call, sendId, overWrite, size, name, path)) {
      ret = "no_space";
    }
    printf("file name=%s, %d\n", target.c_str(), strcmp(ret, "ok") == 0 ? 1 : 2);
  } else {
    struct statfs fs;
    // 64-bit: a card of more than 4 GiB free is not "full".
    const unsigned long long freeBytes =
        statfs(DirOfTarget(target).c_str(), &fs) == 0
            ? static_cast<unsigned long long>(fs.f_bavail) * static_cast<unsigned long long>(fs.f_bsize)
            : 0;
    if (S_ISLNK(st.st_mode)) {
      // Never written through a link.
      Refused("req_write_file", "a link", target.c_str());
      ret = "no_space";
    } else if (size > 0 && freeBytes < static_cast<unsigned long long>(size)) {
      ret = "no_space";
    } else if (overWrite == 1 && access(DirOfTarget(target).c_str(), W_OK) != 0) {
      // The replacement is a temporary beside the target: a folder that
      // takes no new file (read-only card) cannot receive it.
      ret = "no_space";
    } else if (overWrite == 1) {
      if (!Recorded(call, sendId, overWrite, size, name, path)) ret = "no_space";
    } else {
      ret = "already_exist";
    }
    printf("file name=%s, %d\n", target.c_str(), strcmp(ret, "ok") == 0 ? 1 : strcmp(ret, "no_space") == 0 ? 2 : 0);
  }
  return ReplyAttrs("req_write_file_ret")
      .AddInt("send_id", sendId)
      .Add("name", name)
      .Add("ret", ret)
      .Write(call.reply1);
}

int cmd_send_start(CommandCall& call) {
  int id = 0, size = 0;
  if (!CmdInt(call, "send_id", &id) || !CmdInt(call, "size", &size)) return -1;
  file_receive_open(call.lib, id, kStartTargetMax);
  return 0;
}

int cmd_send_end(CommandCall& call) {
  int id = 0, size = 0;
  if (!CmdInt(call, "send_id", &id) || !CmdInt(call, "size", &size)) return -1;
  file_receive_finish(call.lib, id);
  return 0;
}

int cmd_file_transfer_ret(CommandCall& call) {
  int id = 0, size = 0;
  const char* ret = nullptr;
  if (CmdAttr(call, "path") == nullptr || !CmdInt(call, "size", &size) || !CmdInt(call, "id", &id) ||
      (ret = CmdAttr(call, "ret")) == nullptr) {
    return -1;
  }
  if (strcmp(ret, "send_start") == 0) {
    file_receive_open(call.lib, id, kTransferTargetMax);
  } else if (strcmp(ret, "send_end") == 0) {
    file_receive_finish(call.lib, id);
  }
  return 0;
}

int cmd_req_fetch_file(CommandCall& call) {
  const char* name = CmdAttr(call, "name");
  int fetchId = 0;
  if (name == nullptr || !CmdInt(call, "fetch_id", &fetchId)) return -1;
  const std::string base = BaseName(name);
  struct stat st;
  const char* ret = "ok";
  char size[24] = "0";
  if (!ServerPathUsable(name, kFetchNameMax) || strlen(name) > kSendPathMax) {
    // The send block holds 127 characters: a longer path would be cut.
    Refused("req_fetch_file", "unusable path", name);
    ret = "no_file";
  } else if (stat(name, &st) != 0) {
    ret = errno == ENOENT || errno == ENOTDIR ? "no_file" : "empty_file";
  } else if (!S_ISREG(st.st_mode) || access(name, R_OK) != 0 || st.st_size == 0) {
    ret = "empty_file";
  } else {
    snprintf(size, sizeof size, "%llu", static_cast<unsigned long long>(st.st_size));
  }
  const int rc = ReplyAttrs("req_send_write_file_ret")
                     .Add("val", base.c_str())
                     .Add("size", size)
                     .AddInt("fetch_id", fetchId)
                     .Add("ret", ret)
                     .Write(call.reply1);
  if (rc != 0) return -1;
  if (strcmp(ret, "ok") != 0) return 0;
  return ReplyAttrs("send_start")
      .AddInt("sess", call.lib->m_nSessionId.load())
      .Add("ret", "ok")
      .AddInt("send_id", fetchId)
      .Add("name", name)
      .Write(call.reply2);
}

int cmd_chk_dir_info(CommandCall& call) {
  const char* val = CmdAttr(call, "val");
  if (val == nullptr) return -1;
  const char* ret = "ok";
  mxml_node_t* xml = mxmlLoadString(nullptr, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", MXML_NO_CALLBACK);
  if (xml == nullptr) return -1;
  mxml_node_t* root = mxmlNewElement(xml, "root");
  mxmlElementSetAttr(root, "ord", "chk_dir_info_ret");
  mxml_node_t* files = mxmlNewElement(root, "files");
  struct dirent** names = nullptr;
  int n = -1;
  if (ServerPathUsable(val, kDirMax)) {
    n = scandir(val, &names, nullptr, alphasort);
  } else {
    Refused("chk_dir_info", "unusable path", val);
  }
  // What the reply area holds: whole entries only, room kept for the rest.
  size_t used = 128;
  int listed = 0;
  bool full = false;
  for (int i = 0; i < n; ++i) {
    const struct dirent* e = names[i];
    if (!full && (e->d_type & 4) == 0) {
      const std::string path = std::string(val) + "/" + e->d_name;
      const size_t cost = XmlAttrEscape(path.c_str(), XmlApos::kKept).size() + 20;
      if (used + cost >= kReplyBufSize) {
        full = true;
      } else {
        used += cost;
        printf("filename=%s\n", path.c_str());
        mxmlElementSetAttr(mxmlNewElement(files, "file"), "val", path.c_str());
        ++listed;
      }
    }
    free(names[i]);
  }
  free(names);
  if (n < 0) {
    ret = "no_dir";
  } else if (n == 0) {
    ret = "empty_dir";
  } else if (listed == 0) {
    ret = "no_dir";
  }
  mxmlElementSetAttr(root, "ret", ret);
  const int len = mxmlSaveString(xml, call.reply1, static_cast<int>(kReplyBufSize), MXML_NO_CALLBACK);
  mxmlDelete(xml);
  if (len < 0 || static_cast<size_t>(len) >= kReplyBufSize) {
    call.reply1[0] = '\0';
    return -1;
  }
  return 0;
}

int cmd_chk_file_info(CommandCall& call) {
  const char* val = CmdAttr(call, "val");
  if (val == nullptr) return -1;
  const char* ret = "no_file";
  char size[24] = "0";
  if (ServerNameUsable(val, kFileInfoMax)) {
    // Prompts live in the mp3 folder, everything else in the app folder.
    const std::string path = std::string(EndsWithMp3(val) ? "/tmp/oem/mp3/" : "/tmp/oem/app/") + val;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
      if (st.st_size > 0) {
        ret = "ok";
        snprintf(size, sizeof size, "%lu", static_cast<unsigned long>(st.st_size));
      } else {
        ret = "empty_file";
      }
    }
  } else {
    Refused("chk_file_info", "unusable name", val);
  }
  return ReplyAttrs("chk_file_info_ret").Add("val", val).Add("size", size).Add("ret", ret).Write(call.reply1);
}

int cmd_del_file_info(CommandCall& call) {
  const char* val = CmdAttr(call, "val");
  if (val == nullptr) return -1;
  const char* ret = "failed";
  if (!ServerPathUsable(val, kDelMax)) {
    Refused("del_file_info", "unusable path", val);
  } else if (IsProtectedFolder(val)) {
    Refused("del_file_info", "a top folder of the unit", val);
  } else {
    // The folded path: "dir/link/" would reach through the link. The folder
    // part is resolved, so that no link on the way (/proc/self/root, a link
    // to "/") leads to a top folder; what is removed is the resolved path.
    const std::string folded = FoldPath(val);
    std::string path;
    const int err = ResolveFolder(folded, &path);
    if (err == ENOENT || err == ENOTDIR) {
      // Its folder does not exist: nothing there to remove.
      printf("rm -rf %s\n", folded.c_str());
      ret = "ok";
    } else if (err != 0) {
      Refused("del_file_info", strerror(err), val);
    } else if (IsProtectedResolved(path)) {
      Refused("del_file_info", "a top folder of the unit", val);
    } else {
      printf("rm -rf %s\n", path.c_str());
      const char* argv[] = {"rm", "-rf", "--", path.c_str(), nullptr};
      if (SystemRunArgv(argv, 0, 0) != -1) ret = "ok";
    }
  }
  return WriteRetReply(call.reply1, "del_file_info_ret", ret);
}

int cmd_req_start_offline_tasks_deamom(CommandCall& call) {
  ServiceContext* ctx = call.lib->m_pContext;
  const int rc = ctx != nullptr && ctx->accessUtil != nullptr ? loadschdconf(ctx->accessUtil, "/tmp/oem/app/") : -1;
  return WriteRetReply(call.reply1, "req_start_offline_tasks_deamom_ret",
                       rc == 0 ? "ok" : rc == 1 ? "already" : "failed");
}
