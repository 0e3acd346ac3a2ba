#include "base/ipc_keys.h"

#include <sys/ipc.h>

extern "C" {

const IpcKeyEntry IpcKeyTable[] = {
    {1, 0, IPC_OBJ_QUEUE, 28, "SysMsgRecord", "yarvel", IPC_OPEN_WAIT},
    {1, 0, IPC_OBJ_SEGMENT, SYS_SHM_SIZE, "system segment", "yarvel", IPC_OPEN_CREATE},
    {2, 0, IPC_OBJ_QUEUE, 260, "MediaMsgRecord", "media service", IPC_OPEN_CREATE_OR_WAIT},
    {2, 0, IPC_OBJ_SEGMENT, 6144, "media payload", "media service", IPC_OPEN_CREATE},
    {3, 0, IPC_OBJ_QUEUE, 252, "web request", "web service", IPC_OPEN_CREATE},
    {5, 0, IPC_OBJ_QUEUE, 1036, "RecordMsgRecord", "quorl_server", IPC_OPEN_CREATE},
    {6, 0, IPC_OBJ_QUEUE, 336, "AuxMsgRecord", "zembo_server", IPC_OPEN_CREATE},
    {7, 0, IPC_OBJ_QUEUE, 272, "AdapterAlarmMsg", "tarnel_server", IPC_OPEN_CREATE},
    {8, 0, IPC_OBJ_QUEUE, 272, "AdapterAlarmMsg", "velmor", IPC_OPEN_CREATE},
    {9, 0, IPC_OBJ_QUEUE, 272, "AdapterAlarmMsg", "P2P channel", IPC_OPEN_CREATE},
    {12, 0, IPC_OBJ_QUEUE, 272, "AdapterAlarmMsg", "Ry4 platform process", IPC_OPEN_CREATE},
    {15, 0, IPC_OBJ_QUEUE, 272, "AdapterAlarmMsg", "sonvik_server", IPC_OPEN_CREATE},
    {16, 0, IPC_OBJ_QUEUE, 272, "AdapterAlarmMsg", "nx_server", IPC_OPEN_CREATE},
    {17, 0, IPC_OBJ_SEGMENT, 0, "CMEM frame memory", "stream service", IPC_OPEN_CREATE},
    {19, 0, IPC_OBJ_QUEUE, 2008, "LogMsgRequest", "log service", IPC_OPEN_CREATE},
    {21, 0, IPC_OBJ_QUEUE, 260, "StreamMsgRecord", "stream service", IPC_OPEN_CREATE_OR_WAIT},
    {22, 0, IPC_OBJ_SEGMENT, 77824, "shared configuration copy", "main control", IPC_OPEN_CREATE},
    {388, 1, IPC_OBJ_SEGMENT, 108, "machine status table", "DDNS updater", IPC_OPEN_CREATE},
    {299, 1, IPC_OBJ_SEGMENT, 11206, "shared message ring", "COMM and APP modules", IPC_OPEN_CREATE},
    {100, 1, IPC_OBJ_SEMSET, 2, "MSGQ_SEM", "ring users", IPC_OPEN_CREATE},
    {200, 1, IPC_OBJ_SEMSET, 2, "MSTAT_SEM", "status-table users", IPC_OPEN_CREATE},
};
const size_t IpcKeyTableCount = sizeof(IpcKeyTable) / sizeof(IpcKeyTable[0]);

const IpcKeyEntry* IpcKeyFind(int id, IpcObjectKind kind, int literal) {
  for (size_t i = 0; i < IpcKeyTableCount; ++i) {
    const IpcKeyEntry& e = IpcKeyTable[i];
    if (e.id == id && e.kind == kind && (e.literal != 0) == (literal != 0)) return &e;
  }
  return nullptr;
}

key_t IpcChannelKey(int id) { return ftok(IPC_KEY_PATH, id); }

int ShmSlotOffset(int prockey) {
  // Indices 1 and 19..21 would land before the segment or past its end.
  if (prockey < SYS_SHM_FIRST_SLOT_INDEX || prockey > SYS_SHM_LAST_SLOT_INDEX) return -1;
  return (prockey - SYS_SHM_FIRST_SLOT_INDEX) << 15;
}

}  // extern "C"
