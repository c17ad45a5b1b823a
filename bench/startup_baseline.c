/* The baseline of the runner's whole start in plain C: what any program that
 * hosts a library over a shared-memory chunk cannot do without. It opens,
 * stats and maps the chunk file the runner reopens, and loads a library with
 * nothing in it, then ends. */
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
   if (argc != 3) {
      fprintf(stderr, "usage: %s CHUNK-FILE LIBRARY\n", argv[0]);
      return 2;
   }
   const int fd = open(argv[1], O_RDWR | O_CLOEXEC | O_NOFOLLOW);
   struct stat st;
   if (fd < 0 || fstat(fd, &st) != 0) {
      return 1;
   }
   void* p = mmap(NULL, (size_t)st.st_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
   if (p == MAP_FAILED) {
      return 1;
   }
   void* library = dlopen(argv[2], RTLD_NOW);
   if (library == NULL) {
      return 1;
   }
   printf("start-up complete\n");
   return 0;
}
