/* A one-shot client of the agent command socket in plain C, the baseline of
 * the `cmd` process: it checks the socket's directory and the server's
 * credentials, sends one framed request, reads the whole answer, checks its
 * end line and prints the answer, as `cmd` does. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv) {
   if (argc != 3) {
      fprintf(stderr, "usage: %s SOCKET REQUEST-LINE\n", argv[0]);
      return 2;
   }
   const char* path = argv[1];
   char dir[sizeof(((struct sockaddr_un*)0)->sun_path)];
   snprintf(dir, sizeof dir, "%s", path);
   char* slash = strrchr(dir, '/');
   if (slash == NULL) {
      return 1;
   }
   *slash = '\0';
   struct stat ds;
   if (lstat(dir, &ds) != 0 || !S_ISDIR(ds.st_mode) || ds.st_uid != geteuid() ||
       (ds.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      return 1;
   }
   struct sockaddr_un addr = {.sun_family = AF_UNIX};
   snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path);
   int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
   if (connect(fd, (struct sockaddr*)&addr, sizeof addr) != 0) {
      return 1;
   }
   struct ucred cred;
   socklen_t len = sizeof cred;
   if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
       (cred.uid != geteuid() && cred.uid != 0)) {
      return 1;
   }
   char request[4096];
   int n = snprintf(request, sizeof request, "%s\n", argv[2]);
   send(fd, request, (size_t)n, MSG_NOSIGNAL);
   shutdown(fd, SHUT_WR);
   size_t size = 0, capacity = 65536;
   char* stream = malloc(capacity);
   ssize_t got;
   while ((got = recv(fd, stream + size, capacity - size, 0)) > 0) {
      size += (size_t)got;
      if (size == capacity) {
         capacity *= 2;
         stream = realloc(stream, capacity);
      }
   }
   /* The end line, and the count it gives. */
   if (size < 2 || stream[size - 1] != '\n') {
      return 5;
   }
   size_t start = size - 1;
   while (start > 0 && stream[start - 1] != '\n') {
      --start;
   }
   unsigned long long bytes;
   if (sscanf(stream + start, "End of answer: %llu bytes", &bytes) != 1 || bytes > start) {
      return 5;
   }
   fwrite(stream, 1, (size_t)bytes, stdout);
   return 0;
}
