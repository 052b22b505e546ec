// poland: operand cells. Reading, writing and sizing a cell by its mode.
#include "poland_int.h"

int32_t kop_getop(const struct op *op)
{
    return cell_get(op);
}

int16_t kop_setop(struct op *op, int32_t l)
{
    cell_set(op, l);
    return 0;
}

int16_t kop_opsiz(const struct op *op)
{
    return static_cast<int16_t>(item_size(op->mode));
}
