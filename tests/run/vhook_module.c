/* A frame-hook module for the tests: paints the first plane with the value
   given as its argument. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
    uint8_t* data[4];
    int linesize[4];
} Picture;

int zv_released = 0;
int zv_processed = 0;

int Configure(void** ctx, int argc, char* argv[]) {
    int* value = malloc(sizeof(int));
    if (!value) return -1;
    *value = argc > 1 ? atoi(argv[1]) : 128;
    if (argc > 2) {
        free(value);
        return -1; /* one argument only */
    }
    *ctx = value;
    return 0;
}

void Process(void* ctx, Picture* pic, int pixFmt, int width, int height, long long pts) {
    int value = *(int*)ctx;
    for (int y = 0; y < height; ++y)
        memset(pic->data[0] + (long)y * pic->linesize[0], value, width);
    ++zv_processed;
}

void Release(void* ctx) {
    free(ctx);
    ++zv_released;
}
