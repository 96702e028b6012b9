/* The yardstick of the inventory benchmark: writes a recorded run's console and log bytes
 * message by message, each with its own flush, as the tool does, and nothing else.
 * Usage: write_replay RECORDING LOG_PATH
 * RECORDING holds records of one byte ('C' console, 'L' log), a 4-byte little-endian length
 * and that many bytes, as record_writes.py makes them. */
#include <stdio.h>
#include <stdlib.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
  FILE* in;
  FILE* log;
  unsigned char* data;
  long size;
  long at = 0;
  if (argc != 3) {
    fprintf(stderr, "usage: write_replay RECORDING LOG_PATH\n");
    return 2;
  }
#if defined(_WIN32)
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  in = fopen(argv[1], "rb");
  if (in == NULL || fseek(in, 0, SEEK_END) != 0 || (size = ftell(in)) < 0 ||
      fseek(in, 0, SEEK_SET) != 0) {
    fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  data = (unsigned char*)malloc((size_t)size + 1);
  if (data == NULL || fread(data, 1, (size_t)size, in) != (size_t)size) {
    fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  fclose(in);
  log = fopen(argv[2], "ab");
  if (log == NULL) {
    fprintf(stderr, "cannot open %s\n", argv[2]);
    return 1;
  }
  while (at + 5 <= size) {
    FILE* out = data[at] == 'C' ? stdout : log;
    unsigned long n = (unsigned long)data[at + 1] | (unsigned long)data[at + 2] << 8 |
                      (unsigned long)data[at + 3] << 16 | (unsigned long)data[at + 4] << 24;
    at += 5;
    if (n > (unsigned long)(size - at)) {
      fprintf(stderr, "%s is cut short\n", argv[1]);
      return 1;
    }
    fwrite(data + at, 1, n, out);
    fflush(out);
    at += (long)n;
  }
  fclose(log);
  free(data);
  return 0;
}
