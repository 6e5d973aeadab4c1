(function () {
  var media = document.querySelector('video') || document.querySelector('audio');
  var session = navigator.mediaSession;
  var metadata = session ? session.metadata : null;
  if (!media && !metadata) { return ''; }
  var artwork = null;
  if (metadata && metadata.artwork && metadata.artwork.length > 0) {
    artwork = metadata.artwork[metadata.artwork.length - 1].src || null;
  }
  var position = media ? media.currentTime : 0;
  var duration = media && isFinite(media.duration) ? media.duration : 0;
  /* A page's own progress bar describes the current song even when the element is one long stream. */
  var bar = document.getElementById('progress-bar');
  if (bar) {
    var now = parseFloat(bar.getAttribute('aria-valuenow'));
    var max = parseFloat(bar.getAttribute('aria-valuemax'));
    if (isFinite(now) && isFinite(max) && max > 0) { position = now; duration = max; }
  }
  var playing = media ? !media.paused : (session ? session.playbackState === 'playing' : false);
  var volume = media ? (media.muted ? 0 : media.volume) : null;
  return JSON.stringify({
    volume: volume,
    title: metadata && metadata.title ? metadata.title : '',
    artist: metadata && metadata.artist ? metadata.artist : '',
    album: metadata && metadata.album ? metadata.album : '',
    artwork: artwork,
    position: position,
    duration: duration,
    playing: playing
  });
})();
