#include "image/program_image.h"

void FillErased(ProgramImage *image) {
  for (uint32_t a = 0; a < kImageSlots; ++a) image->slot[a] = ErasedSlot(a);
}
