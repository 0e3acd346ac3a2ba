// The configuration port: TCP 2220 on all addresses, one command per
// connection (BE32 length, then the XML text), answered and closed.
#pragma once

#include <stddef.h>

// The port number clients connect to.
constexpr int kCmdServerPort = 2220;
// Connections served at the same time; the next one is closed at once.
constexpr int kCmdServerMaxClients = 8;
// A request body is read into this many bytes after its length word, so at
// most kCmdMaxRequest bytes are taken (the rest of the area holds the NUL).
constexpr size_t kCmdBufferSize = 4096;
constexpr size_t kCmdMaxRequest = kCmdBufferSize - 4;
// A connection's whole life (request and reply), in milliseconds.
constexpr int kCmdBudgetMs = 6500;

// Creates, binds (retrying every second) and listens, then starts the
// acceptor. 0, or -1 when the socket cannot be made or listened on.
int StartCmdServer(void);
// Stops accepting, wakes and joins the acceptor and every connection.
void StopCmdServer(void);

// Serves one connection on `fd` (taken over and closed): reads the request
// within the connection's budget, runs the command and sends the reply.
void ServeCmdConnection(int fd);
