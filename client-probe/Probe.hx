// The set-up probe: a small movie of this project that talks to the server the way a game client
// does (the same flashvars, API addresses, methods and form fields), so that a player's browser,
// its Flash player and this server can be checked end to end without the game client itself.
//
// Each step's outcome is written on the stage for a person and handed to the page through
// ExternalInterface as one JSON text, tarnholmProbe(report), for the set-up check page and tests.
// With the flashvar mode=check the movie only reads: it reads the village the way a visit does
// and has no way to send a command batch.
import flash.Lib;
import flash.events.Event;
import flash.events.HTTPStatusEvent;
import flash.events.IOErrorEvent;
import flash.events.SecurityErrorEvent;
import flash.external.ExternalInterface;
import flash.net.URLLoader;
import flash.net.URLRequest;
import flash.net.URLRequestMethod;
import flash.net.URLVariables;
import flash.text.TextField;
import flash.text.TextFormat;

class Probe {
  // The server's default API host segment; a server started with another one passes it as api_host.
  static inline var DEFAULT_API_HOST = "api.tarnholm.local";
  static inline var API_PATH = "/appsfb/tarnholmdev/srvtarnholm/";
  // The command envelope starts with a 64-character field that the server does not read.
  static inline var HASH_FIELD = "0000000000000000000000000000000000000000000000000000000000000000";

  var screen:TextField;
  var params:Dynamic<String>;
  var userid:String;
  var apiBase:String;
  var checkOnly:Bool;
  var batchesSent = 0;

  static function main() {
    new Probe();
  }

  function new() {
    screen = new TextField();
    screen.defaultTextFormat = new TextFormat("_sans", 20, 0x1F2A1B);
    screen.multiline = true;
    screen.wordWrap = true;
    screen.x = 24;
    screen.y = 24;
    screen.width = 752;
    screen.height = 552;
    Lib.current.addChild(screen);
    show("Tarnholm set-up probe");

    params = cast Lib.current.loaderInfo.parameters;
    userid = params.USERID;
    checkOnly = params.mode == "check";
    var apiHost = params.api_host != null && params.api_host != "" ? params.api_host : DEFAULT_API_HOST;
    apiBase = origin(Lib.current.loaderInfo.url) + "/" + apiHost + API_PATH;
    if (checkOnly) show("Read-only check: this movie cannot send a command batch.");

    if (!checkOnly && ExternalInterface.available) {
      try {
        ExternalInterface.addCallback("probeBatch", sendBatch);
      } catch (e:Dynamic) {
        show("The page cannot call the movie: " + e);
      }
    }

    var names = Reflect.fields(params);
    names.sort(function(a, b) return a < b ? -1 : (a > b ? 1 : 0));
    var chosen = userid != null && userid != "";
    report("flashvars", chosen,
      (chosen ? "USERID " + userid : "No village chosen: the server is not asked") + ", client " + params.GAMEVERSION,
      {USERID: userid, GAMEVERSION: params.GAMEVERSION, serverTime: params.serverTime,
       mode: checkOnly ? "check" : "play", names: names});
    if (!chosen) return;
    readConfig();
  }

  // "http://127.0.0.1:5050" of the movie's own address: the API lives on the same server.
  static function origin(url:String):String {
    var scheme = url.indexOf("://");
    if (scheme < 0) return "";
    var path = url.indexOf("/", scheme + 3);
    return path < 0 ? url : url.substr(0, path);
  }

  function clientFields():URLVariables {
    var fields = new URLVariables();
    fields.USERID = userid;
    fields.user_key = "probe";
    fields.language = "en";
    return fields;
  }

  function readConfig() {
    post("get_game_config.php", clientFields(), function(text:String) {
      var config:Dynamic = haxe.Json.parse(text);
      var items:Array<Dynamic> = config.items;
      var count = items == null ? -1 : items.length;
      report("config", count >= 0, text.length + " bytes, version " + config.version + ", " + count + " items",
        {bytes: text.length, version: Std.string(config.version), items: count});
      readVillage();
    }, function(status:Int) {
      report("config", false, "no configuration (HTTP " + status + ")", {status: status});
    });
  }

  function readVillage() {
    var fields = clientFields();
    fields.client_id = "probe";
    // A visit of one's own village changes nothing of it, not even the time of the last login.
    if (checkOnly) {
      fields.user = userid;
      fields.map = "0";
    }
    post("get_player_info.php", fields, function(text:String) {
      var info:Dynamic = haxe.Json.parse(text);
      var player:Dynamic = info.playerInfo;
      var names:Array<Dynamic> = player == null ? null : player.map_names;
      var name = names == null || names.length == 0 ? null : Std.string(names[0]);
      var pid = player == null ? null : Std.string(player.pid);
      report("village", pid == userid, "village " + pid + " \"" + name + "\"", {pid: pid, name: name});
    }, function(status:Int) {
      report("village", false, "no village " + userid + " (HTTP " + status + ")", {status: status});
    });
  }

  // Called by the page with the JSON text of a commands array.
  function sendBatch(commands:String):Bool {
    var batch = "{\"ts\":" + Std.int(Date.now().getTime() / 1000) + ",\"first_number\":" + (++batchesSent)
      + ",\"accessToken\":\"probe\",\"tries\":0,\"publishActions\":0,\"commands\":" + commands + "}";
    var fields = clientFields();
    fields.client_id = "probe";
    fields.data = HASH_FIELD + ";" + batch;
    var number = batchesSent;
    post("command.php", fields, function(text:String) {
      var answer:Dynamic = haxe.Json.parse(text);
      report("batch", answer.result == "success", "batch " + number + ": " + answer.result,
        {number: number, result: answer.result});
    }, function(status:Int) {
      report("batch", false, "batch " + number + " refused (HTTP " + status + ")", {number: number, status: status});
    });
    return true;
  }

  function post(file:String, fields:URLVariables, done:String->Void, failed:Int->Void) {
    var request = new URLRequest(apiBase + file);
    request.method = URLRequestMethod.POST;
    request.data = fields;
    var loader = new URLLoader();
    var status = 0;
    loader.addEventListener(HTTPStatusEvent.HTTP_STATUS, function(e:HTTPStatusEvent) status = e.status);
    loader.addEventListener(Event.COMPLETE, function(_) {
      try {
        done(Std.string(loader.data));
      } catch (e:Dynamic) {
        show(file + ": unreadable answer: " + e);
        failed(status);
      }
    });
    loader.addEventListener(IOErrorEvent.IO_ERROR, function(_) failed(status));
    loader.addEventListener(SecurityErrorEvent.SECURITY_ERROR, function(_) failed(-1));
    loader.load(request);
  }

  function report(step:String, ok:Bool, text:String, details:Dynamic) {
    show((ok ? "PASSED  " : "FAILED  ") + step + ": " + text);
    details.step = step;
    details.ok = ok;
    details.text = text;
    if (!ExternalInterface.available) return;
    try {
      ExternalInterface.call("tarnholmProbe", haxe.Json.stringify(details));
    } catch (e:Dynamic) {
      show("The page does not listen: " + e);
    }
  }

  function show(line:String) {
    screen.appendText(line + "\n");
  }
}
