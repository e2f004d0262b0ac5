#include "image/program_image.h"

void FillErased(ProgramImage *image) {
  for (uint32_t a = 0; a < kImageSlots; a += 2) {
    image->slot[a] = 0xFFFF;
    image->slot[a + 1] = 0x00FF;
  }
}
