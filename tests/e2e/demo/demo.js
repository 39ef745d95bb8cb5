// Shows one camera: asks the manager for a core, logs in, and plays the core's live stream.
// docs/page-protocol.md explains the numbers.

const TIMEOUT = 1000; // ticks of 10 ms
const $ = (selector) => document.querySelector(selector);
const video = $("#picture");

let core, player, livePort, hasAudio, recording = false;

function setStatus(text, mood = "") {
  Object.assign($("#status"), { textContent: text, className: mood });
}

function connect(port, onMessage) {
  const socket = new WebSocket(`ws://127.0.0.1:${port}`);
  socket.binaryType = "arraybuffer";
  socket.onmessage = ({ data }) => onMessage(JSON.parse(new TextDecoder().decode(data)));
  return new Promise((resolve, reject) => {
    socket.onopen = () => resolve(socket);
    socket.onerror = () => reject(new Error(`Nothing answers on port ${port}`));
  });
}

function askForCore() {
  const groupId = 1 + Math.floor(Math.random() * 1e9);
  return new Promise((resolve, reject) => {
    connect(50000, ({ dstPort }) => resolve(dstPort))
      .then((manager) => manager.send(JSON.stringify({ msgId: 20000, groupId })), reject);
  });
}

function command(msgId, members = {}) {
  core.send(JSON.stringify({ msgId, cmdObject: { timeout: TIMEOUT, ...members } }));
}

function play() {
  player?.destroy();
  const url = `http://127.0.0.1:${livePort}/live/mystream.flv`;
  player = mpegts.createPlayer({ type: "flv", isLive: true, hasAudio, url },
                               { enableStashBuffer: false, liveSync: true, autoCleanupSourceBuffer: true });
  player.on(mpegts.Events.ERROR, (type, detail) => setStatus(`${type}: ${detail}`, "bad"));
  player.attachMediaElement(video);
  player.load();
  player.play();
  $("#stream").textContent = `HTTP-FLV, port ${livePort}`;
}

const handlers = {
  50001: ({ result }) => (result === 0 ? command(20007, { streamType: 0 }) : setStatus(`Login failed (${result})`, "bad")),
  50009: (state) => { livePort = state.livePort; },
  50010: ({ result }) => result !== 0 && setStatus(`No video (${result})`, "bad"),
  50012: ({ ip, webPort, productAllInfo }) => {
    const product = new DOMParser().parseFromString(productAllInfo, "text/xml");
    $("#camera").textContent = `${product.querySelector("modelName")?.textContent ?? ""} camera at ${ip}:${webPort}`;
    hasAudio = product.querySelector("audioFlag")?.textContent > 0;
    play();
  },
  50007: ({ result, img }) => {
    if (result !== 0) return setStatus(`No snapshot (${result})`, "bad");
    $("#still").src = `data:image/jpeg;base64,${img}`;
    $("figcaption").textContent = `Snapshot, ${new Date().toLocaleTimeString()}`;
    $("figure").hidden = false;
  },
  50021: ({ path }) => { $("#folder").textContent = decodeURIComponent(path); },
  50023: ({ result, operation }) => {
    recording = result === 0 && operation === 1;
    Object.assign($("#record"), { textContent: recording ? "Stop" : "Record", className: recording ? "active" : "" });
    if (result !== 0) setStatus("Recording failed", "bad");
  },
  60000: () => setStatus("Camera lost, reconnecting"),
  60024: ({ result }) => result === 0 && player && play(), // The old player would sit through the outage first.
};

function enableButtons(enabled) {
  for (const button of document.querySelectorAll("button")) button.disabled = !enabled;
}

$("#snapshot").onclick = () => command(20006);
$("#record").onclick = () => command(20017, { operation: recording ? 0 : 1 });
$("#sound").onclick = ({ target }) => {
  video.muted = !video.muted;
  target.textContent = video.muted ? "Sound on" : "Sound off";
};
video.onplaying = () => {
  setStatus("Live", "good");
  enableButtons(true);
};
video.ontimeupdate = () => {
  $("#size").textContent = `${video.videoWidth} × ${video.videoHeight}`;
  $("#decoded").textContent = `${video.getVideoPlaybackQuality().totalVideoFrames} pictures`;
};

try {
  mpegts.LoggingControl.enableVerbose = mpegts.LoggingControl.enableDebug = false;
  const login = await (await fetch("camera.json")).json();
  setStatus("Asking for a core");
  const port = await askForCore();
  core = await connect(port, (message) => handlers[message.msgid]?.(message));
  core.onclose = () => {
    setStatus("The core has ended", "bad");
    enableButtons(false);
  };
  $("#core").textContent = `WebSocket, port ${port}`;
  setStatus("Logging in");
  command(20001, { ...login, connectType: 1 });
  command(20015);
} catch (error) {
  setStatus(error.message, "bad");
}
