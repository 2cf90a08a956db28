// Everything of the toolkit in one include.
#pragma once

#include "tk/Component.h"
#include "tk/Controls.h"
#include "tk/Dialogs.h"
#include "tk/Exceptions.h"
#include "tk/ExtCtrls.h"
#include "tk/Forms.h"
#include "tk/Graphics.h"
#include "tk/Headless.h"
#include "tk/Input.h"
#include "tk/Mask.h"
#include "tk/MaskEdit.h"
#include "tk/Menus.h"
#include "tk/Platform.h"
#include "tk/StdCtrls.h"
#include "tk/Types.h"
#include "tk/Utf8.h"
