#pragma once
// The pictures of the host's tool buttons, 16 x 16, drawn in source. The
// bottom-left pixel is the transparent colour (olive).
#include "tk/Graphics.h"

namespace host::glyphs {

tk::TBitmap Incluir();
tk::TBitmap Alterar();
tk::TBitmap Excluir();
tk::TBitmap Procurar();
tk::TBitmap Verificar();
tk::TBitmap Cancelar();
tk::TBitmap Confirmar();
tk::TBitmap Imprimir();
tk::TBitmap Ajuda();
tk::TBitmap Fechar();
tk::TBitmap Relatorio();

}  // namespace host::glyphs
