/* The floor for the folder-scan benchmark: the least work a checksum scanner
 * can do. Walks a tree, opens every regular file once, reads its first 2047
 * bytes, takes their CRC-32 and looks it up (and its complement) in a hash
 * set of the signature checksums. No masks, no archives, no size filter.
 *
 *   qx_min_walker [-v] [-j N] SIGNATURES.csv ROOT
 *
 * SIGNATURES.csv is a qxdat signature table whose pvt column holds numbers.
 * Prints "files N hits M"; with -v also each hit's path. With -j N (N > 1)
 * the walk hands the paths through a bounded queue to N threads that do the
 * reading and the lookups: the same work on all cores. Exit 0, or 2 on error.
 */
#define _XOPEN_SOURCE 700
#include <fcntl.h>
#include <ftw.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>
#include <zlib.h>

enum { kPrefixLimit = 2047, kMaxColumns = 16 };

/* Open-addressing set of 32-bit checksums; 0 marks an empty slot, which is
 * fine because 0 is never looked up. */
static uint32_t* g_slots;
static uint32_t g_mask;
static unsigned long g_files;
static unsigned long g_hits;
static int g_verbose;

static uint32_t Mix(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352dU;
  v ^= v >> 15;
  return v;
}

static void SetInsert(uint32_t v) {
  uint32_t i = Mix(v) & g_mask;
  while (g_slots[i] != 0 && g_slots[i] != v) i = (i + 1) & g_mask;
  g_slots[i] = v;
}

static int SetHas(uint32_t v) {
  uint32_t i = Mix(v) & g_mask;
  while (g_slots[i] != 0) {
    if (g_slots[i] == v) return 1;
    i = (i + 1) & g_mask;
  }
  return 0;
}

/* Returns the index of the column named `name` in the header line, or -1. */
static int ColumnIndex(char* header, const char* name) {
  int index = 0;
  for (char* field = strtok(header, ",\r\n"); field != NULL; field = strtok(NULL, ",\r\n"), ++index) {
    while (*field == ' ') ++field;
    if (strcasecmp(field, name) == 0) return index;
  }
  return -1;
}

static int LoadSignatures(const char* csv_path) {
  FILE* f = fopen(csv_path, "r");
  if (f == NULL) {
    perror(csv_path);
    return 0;
  }
  size_t capacity = 1024, count = 0;
  uint32_t* values = malloc(capacity * sizeof *values);
  char line[4096];
  int pvt_column = -1;
  while (values != NULL && fgets(line, sizeof line, f) != NULL) {
    if (line[0] == '#' || line[0] == '\n' || line[0] == '\r') continue;
    if (pvt_column < 0) {
      pvt_column = ColumnIndex(line, "pvt");
      if (pvt_column < 0) break;
      continue;
    }
    char* field = line;
    for (int i = 0; i < pvt_column && field != NULL; ++i) {
      field = strchr(field, ',');
      if (field != NULL) ++field;
    }
    if (field == NULL) continue;
    const uint32_t v = (uint32_t)strtoul(field, NULL, 0);
    if (v == 0 || v == 0xFFFFFFFFU) continue;
    if (count == capacity) {
      capacity *= 2;
      uint32_t* grown = realloc(values, capacity * sizeof *values);
      if (grown == NULL) break;
      values = grown;
    }
    values[count++] = v;
  }
  fclose(f);
  if (values == NULL || pvt_column < 0 || count == 0) {
    fprintf(stderr, "%s: no pvt column or no signatures\n", csv_path);
    free(values);
    return 0;
  }
  uint32_t size = 1;
  while (size < count * 4) size <<= 1; /* load factor at most 1/4 */
  g_slots = calloc(size, sizeof *g_slots);
  g_mask = size - 1;
  if (g_slots == NULL) return 0;
  for (size_t i = 0; i < count; ++i) SetInsert(values[i]);
  free(values);
  return 1;
}

/* Reads one file's prefix and looks it up; 1 for a hit. */
static int Check(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  unsigned char prefix[kPrefixLimit];
  const ssize_t got = read(fd, prefix, sizeof prefix);
  close(fd);
  if (got <= 0) return 0;
  const uint32_t crc = (uint32_t)crc32(0L, prefix, (uInt)got);
  if (crc == 0 || crc == 0xFFFFFFFFU) return 0;
  return SetHas(crc) || SetHas(~crc);
}

static int Visit(const char* path, const struct stat* st, int type, struct FTW* ftw) {
  (void)st;
  (void)ftw;
  if (type != FTW_F) return 0;
  ++g_files;
  if (Check(path)) {
    ++g_hits;
    if (g_verbose) printf("%s\n", path);
  }
  return 0;
}

/* --- -j N: the walk feeds a bounded queue of paths to N threads --- */
enum { kQueueSlots = 256 };
static char* g_queue[kQueueSlots];
static unsigned g_head, g_count;
static int g_walk_done;
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_not_empty = PTHREAD_COND_INITIALIZER;
static pthread_cond_t g_not_full = PTHREAD_COND_INITIALIZER;

static int VisitQueued(const char* path, const struct stat* st, int type, struct FTW* ftw) {
  (void)st;
  (void)ftw;
  if (type != FTW_F) return 0;
  char* copy = strdup(path);
  if (copy == NULL) return 1;
  pthread_mutex_lock(&g_lock);
  while (g_count == kQueueSlots) pthread_cond_wait(&g_not_full, &g_lock);
  g_queue[(g_head + g_count++) % kQueueSlots] = copy;
  ++g_files;
  pthread_cond_signal(&g_not_empty);
  pthread_mutex_unlock(&g_lock);
  return 0;
}

static void* Work(void* unused) {
  (void)unused;
  for (;;) {
    pthread_mutex_lock(&g_lock);
    while (g_count == 0 && !g_walk_done) pthread_cond_wait(&g_not_empty, &g_lock);
    if (g_count == 0) {
      pthread_mutex_unlock(&g_lock);
      return NULL;
    }
    char* path = g_queue[g_head];
    g_head = (g_head + 1) % kQueueSlots;
    --g_count;
    pthread_cond_signal(&g_not_full);
    pthread_mutex_unlock(&g_lock);
    const int hit = Check(path);
    if (hit) {
      pthread_mutex_lock(&g_lock);
      ++g_hits;
      if (g_verbose) printf("%s\n", path);
      pthread_mutex_unlock(&g_lock);
    }
    free(path);
  }
}

static int WalkWithThreads(const char* root, int threads) {
  pthread_t ids[64];
  for (int i = 0; i < threads; ++i) pthread_create(&ids[i], NULL, Work, NULL);
  const int walked = nftw(root, VisitQueued, 64, FTW_PHYS);
  pthread_mutex_lock(&g_lock);
  g_walk_done = 1;
  pthread_cond_broadcast(&g_not_empty);
  pthread_mutex_unlock(&g_lock);
  for (int i = 0; i < threads; ++i) pthread_join(ids[i], NULL);
  return walked;
}

int main(int argc, char** argv) {
  int arg = 1;
  if (arg < argc && strcmp(argv[arg], "-v") == 0) {
    g_verbose = 1;
    ++arg;
  }
  int threads = 1;
  if (arg + 1 < argc && strcmp(argv[arg], "-j") == 0) {
    threads = atoi(argv[arg + 1]);
    arg += 2;
  }
  if (argc - arg != 2 || threads < 1 || threads > 64) {
    fprintf(stderr, "usage: qx_min_walker [-v] [-j N] SIGNATURES.csv ROOT\n");
    return 2;
  }
  if (!LoadSignatures(argv[arg])) return 2;
  const int walked = threads > 1 ? WalkWithThreads(argv[arg + 1], threads) : nftw(argv[arg + 1], Visit, 64, FTW_PHYS);
  if (walked != 0) {
    perror(argv[arg + 1]);
    return 2;
  }
  printf("files %lu hits %lu\n", g_files, g_hits);
  return 0;
}
