#pragma once
// Every host service in one include.
#include "host/services/Codes.h"
#include "host/services/Consiste.h"
#include "host/services/DBGeral.h"
#include "host/services/Estoque.h"
#include "host/services/GridText.h"
#include "host/services/Halvora.h"
#include "host/services/Messages.h"
#include "host/services/NetConnection.h"
#include "host/services/ReportParams.h"
#include "host/services/Settings.h"
